#pragma once
// The recording as a WAV file in memory: RIFF/WAVE, PCM, 16000 Hz, one
// channel, 16 bits, a 44-byte header and no other chunks.

#include <cstdint>
#include <span>
#include <vector>

namespace kerbwise::audio {

inline constexpr std::uint32_t wav_sample_rate = 16000;
inline constexpr std::size_t wav_header_bytes = 44;

// Clamped to [-1, 1], scaled by 32767 in 32-bit float and truncated toward
// zero, so -1 gives -32767, never -32768; not-a-number gives 0.
std::int16_t to_pcm16(float sample);

// A 16-bit sample read back as a float, as a WAV reader does (divided by 32768).
inline float pcm16_sample_value(std::int16_t sample) {
    return static_cast<float>(sample) / 32768.0f;
}

std::vector<std::uint8_t> build_wav(std::span<const float> samples);

} // namespace kerbwise::audio
