// Any bytes as a telemetry file, read through the real reader from a file:
// samples, or one of the reader's refusals; never a crash, and never an
// allocation the 64 MiB decompression bound does not allow.

#include "activity_store/telemetry/telemetry_file.hpp"
#include "memory_file.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const MemoryFile file;
    file.hold(data, size);
    auto samples = activity_store::telemetry::read_telemetry_file(file.path);
    if (!samples) {
        using Kind = activity_store::ActivityStoreError::Kind;
        auto kind = samples.error().kind();
        if (kind != Kind::Io && kind != Kind::InvalidData)
            __builtin_trap();
    }
    return 0;
}
