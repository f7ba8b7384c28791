/*
 * Turns interleaved device audio into mono chunks at the target rate, averaging the channels first
 * so that only one has to be resampled. No state is carried from one chunk to the next.
 */
#include "kerbwise/audio/sample_conversion.hpp"

#include <algorithm>

namespace kerbwise::audio {

// `channels` must not be zero. A last frame that is cut short still counts and is divided by the
// full channel count: 0.8 alone in a stereo frame becomes 0.4.
std::vector<float> downmix_to_mono(std::span<const float> interleaved, std::uint16_t channels) {
    std::vector<float> mono;
    mono.reserve((interleaved.size() + channels - 1) / channels);
    const float divisor = static_cast<float>(channels);
    for (std::size_t start = 0; start < interleaved.size(); start += channels) {
        std::size_t end = std::min(interleaved.size(), start + channels);
        float sum = 0.0f;
        for (std::size_t i = start; i < end; ++i)
            sum += interleaved[i];
        mono.push_back(sum / divisor);
    }
    return mono;
}

std::vector<float> resample_linear(std::span<const float> mono, std::uint32_t source_rate,
                                   std::uint32_t target_rate) {
    const double ratio = static_cast<double>(target_rate) / static_cast<double>(source_rate);
    const std::size_t n = mono.size();
    const double length = static_cast<double>(n) * ratio;
    // Rounds down: 1024 samples from 44100 to 16000 Hz make 371.5, so 371. Two samples make 0.7,
    // so the result is empty.
    const std::size_t m = length > 0.0 ? static_cast<std::size_t>(length) : 0;
    std::vector<float> out;
    out.reserve(m);
    for (std::size_t i = 0; i < m; ++i) {
        const double position =
            static_cast<double>(i) / ratio; // a division, as the output positions are defined
        const auto j = static_cast<std::size_t>(position);
        // At those rates output 1 lies at position 2.756, so it takes 0.756 of input 3 and 0.244
        // of input 2. Past the last pair, the final sample is repeated.
        if (j + 1 < n) {
            const float t = static_cast<float>(position - static_cast<double>(j));
            out.push_back(t * mono[j + 1] + (1.0f - t) * mono[j]);
        } else if (j < n) {
            out.push_back(mono[j]);
        } else {
            out.push_back(0.0f);
        }
    }
    return out;
}

std::vector<float> to_chunk(std::span<const float> interleaved, std::uint16_t channels,
                            std::uint32_t source_rate, std::uint32_t target_rate) {
    if (channels > 1) {
        std::vector<float> mono = downmix_to_mono(interleaved, channels);
        return source_rate == target_rate ? mono : resample_linear(mono, source_rate, target_rate);
    }
    if (source_rate == target_rate)
        return std::vector<float>(interleaved.begin(), interleaved.end());
    return resample_linear(interleaved, source_rate, target_rate);
}

} // namespace kerbwise::audio
