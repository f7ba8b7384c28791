// Any bytes as a session's active file, read through the recovery's chunk
// reader: the samples of the chunks it can read and how it stopped; never a
// crash. A file that ends at a chunk boundary or inside a length field reads
// to its end.

#include "activity_store/telemetry/active_file.hpp"
#include "base/log.hpp"
#include "memory_file.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The reader names every chunk it passes over; the fuzzer needs none of it.
    base::log::set_filter(*base::log::Filter::parse("off"));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using activity_store::telemetry::ActiveFileEnd;
    static const MemoryFile file;
    file.hold(data, size);
    auto contents = activity_store::telemetry::read_active_file(file.path);
    if (!contents || contents->end == ActiveFileEnd::ReadError)
        __builtin_trap(); // a memory file always opens and reads
    // Input shorter than one length field holds no chunk at all.
    if (size < 4 && (contents->end != ActiveFileEnd::EndOfFile || !contents->samples.empty()))
        __builtin_trap();
    return 0;
}
