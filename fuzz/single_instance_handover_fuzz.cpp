// Any bytes as the JSON of a single-instance hand-over: a hand-over or a
// message, never a crash. What decodes encodes back to the same hand-over.

#include "desktop/single_instance.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto handover = desktop::decode_handover(text);
    if (!handover)
        return 0;
    auto frame = desktop::encode_handover(*handover);
    auto again = desktop::decode_handover(
        std::string_view(reinterpret_cast<const char*>(frame.data()) + 4, frame.size() - 4));
    if (!again || again->argv != handover->argv || again->cwd != handover->cwd)
        std::abort();
    return 0;
}
