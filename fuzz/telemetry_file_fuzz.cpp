// Any bytes as a telemetry file, read through the real reader from a file:
// samples, or one of the reader's refusals; never a crash, and never an
// allocation the 64 MiB decompression bound does not allow.

#include "activity_store/telemetry/telemetry_file.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// One in-memory file, rewritten for every input.
struct MemoryFile {
    int fd = memfd_create("telemetry", MFD_CLOEXEC);
    std::string path = "/proc/self/fd/" + std::to_string(fd);

    void hold(const std::uint8_t* data, std::size_t size) const {
        if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size))
            __builtin_trap();
    }
};

} // namespace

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
