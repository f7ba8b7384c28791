// Any bytes as a speech-model file, walked by the check that stands before
// the engine: the file passes whole, or is refused with a reason; never a
// crash, and never a read the file's own counts could send past its end.

#include "memory_file.hpp"
#include "model_file_check.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const MemoryFile file;
    file.hold(data, size);
    auto checked = kerbwise::transcriber::check_model_file(file.path);
    if (!checked && checked.error().reason.empty())
        __builtin_trap();
    return 0;
}
