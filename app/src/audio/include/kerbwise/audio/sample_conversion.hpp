#pragma once
// Turning a device's buffer into a chunk of 16 kHz mono samples. Both steps
// are exact to the bit in 32-bit float arithmetic (no contraction into fused
// multiply-adds), and every buffer is converted on its own: nothing carries
// over from one buffer to the next.

#include <cstdint>
#include <span>
#include <vector>

namespace kerbwise::audio {

// Groups of `channels` values summed in order and divided by the channel
// count; a short last group is still divided by the full count.
std::vector<float> downmix_to_mono(std::span<const float> interleaved, std::uint16_t channels);

// Linear interpolation from `source_rate` to `target_rate` (which differ).
// The output has trunc(n * target / source) samples; output i lies at input
// position i / (target / source).
std::vector<float> resample_linear(std::span<const float> mono, std::uint32_t source_rate,
                                   std::uint32_t target_rate);

// One buffer as a chunk: downmixed when it has several channels, resampled
// when its rate is not the target's.
std::vector<float> to_chunk(std::span<const float> interleaved, std::uint16_t channels,
                            std::uint32_t source_rate, std::uint32_t target_rate);

} // namespace kerbwise::audio
