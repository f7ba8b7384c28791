// Any bytes through the telemetry sample list decoder: a list or the one
// truncation message, never a crash or an allocation the input cannot back.

#include "activity_store/models/sample_record.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> bytes(data, size);
    auto samples = activity_store::decode_samples(bytes);
    if (!samples) {
        if (samples.error() != activity_store::unexpected_end_of_file_message)
            __builtin_trap();
        return 0;
    }
    // A decoded list encodes back to the very bytes it came from.
    std::vector<std::uint8_t> again;
    activity_store::encode_samples(*samples, again);
    if (again.size() > size || !std::equal(again.begin(), again.end(), data))
        __builtin_trap();
    return 0;
}
