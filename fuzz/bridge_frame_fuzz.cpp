// Any bytes as a page's request to the bridge path: decoded or refused,
// never a crash.

#include "desktop/bridge_frame.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    (void)desktop::decode_bridge_frame(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
