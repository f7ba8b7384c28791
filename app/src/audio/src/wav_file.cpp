/*
 * Builds a complete mono 16-bit PCM WAV file in memory from float samples, a fixed header followed
 * by the converted data. Numbers are written byte by byte, low byte first, whatever the host's
 * byte order.
 */
#include "kerbwise/audio/wav_file.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>

namespace kerbwise::audio {

namespace {

void put_u32(std::uint8_t* at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

void put_u16(std::uint8_t* at, std::uint16_t value) {
    at[0] = static_cast<std::uint8_t>(value);
    at[1] = static_cast<std::uint8_t>(value >> 8);
}

// Copies exactly four bytes, so the tag must have at least four characters.
void put_tag(std::uint8_t* at, std::string_view tag) {
    std::memcpy(at, tag.data(), 4);
}

} // namespace

std::int16_t to_pcm16(float sample) {
    // A clamp lets NaN through, and converting NaN to an integer is undefined.
    if (std::isnan(sample))
        return 0;
    // Truncates toward zero: 0.5 gives 16383. Full scale is symmetric, so -1.0 gives -32767 and
    // -32768 is never produced.
    return static_cast<std::int16_t>(std::clamp(sample, -1.0f, 1.0f) * 32767.0f);
}

std::vector<std::uint8_t> build_wav(std::span<const float> samples) {
    constexpr std::uint16_t channels = 1;
    constexpr std::uint16_t bits = 16;
    constexpr std::uint16_t block_align = channels * bits / 8;
    const auto data_bytes = static_cast<std::uint32_t>(samples.size() * block_align);

    std::vector<std::uint8_t> file(wav_header_bytes + data_bytes);
    std::uint8_t* header = file.data();
    put_tag(header + 0, "RIFF");
    // The RIFF size leaves out its own first eight bytes: 16000 samples are 32000 data bytes,
    // giving 32036.
    put_u32(header + 4, 36 + data_bytes);
    put_tag(header + 8, "WAVE");
    put_tag(header + 12, "fmt ");
    put_u32(header + 16, 16);
    put_u16(header + 20, 1); // PCM
    put_u16(header + 22, channels);
    put_u32(header + 24, wav_sample_rate);
    put_u32(header + 28, wav_sample_rate * block_align);
    put_u16(header + 32, block_align);
    put_u16(header + 34, bits);
    put_tag(header + 36, "data");
    put_u32(header + 40, data_bytes);

    std::uint8_t* out = header + wav_header_bytes;
    for (float sample : samples) {
        put_u16(out, static_cast<std::uint16_t>(to_pcm16(sample)));
        out += 2;
    }
    return file;
}

} // namespace kerbwise::audio
