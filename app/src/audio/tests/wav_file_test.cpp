// The WAV file: its header for n samples and the sample conversion.

#include "kerbwise/audio/wav_file.hpp"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace {

using kerbwise::audio::build_wav;
using kerbwise::audio::to_pcm16;

// Reads low byte first. The top byte is widened to unsigned before the shift, since a value of 128
// or more would not fit a signed int. The caller must keep offset + 3 inside the file.
std::uint32_t u32_at(const std::vector<std::uint8_t>& file, std::size_t offset) {
    return file[offset] | file[offset + 1] << 8 | file[offset + 2] << 16 |
           static_cast<std::uint32_t>(file[offset + 3]) << 24;
}
std::uint16_t u16_at(const std::vector<std::uint8_t>& file, std::size_t offset) {
    return static_cast<std::uint16_t>(file[offset] | file[offset + 1] << 8);
}

// The size at offset 4 leaves out the first 8 bytes, hence 36 + 2n for a file of 44 + 2n; three
// samples give 42 and 50. Zero samples still make a complete header.
TEST(WavFile, HeaderDescribesSixteenKilohertzMonoPcm) {
    for (std::size_t n : {0u, 1u, 3u, 16000u}) {
        auto file = build_wav(std::vector<float>(n, 0.25f));
        ASSERT_EQ(file.size(), 44 + 2 * n);
        EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
        EXPECT_EQ(u32_at(file, 4), 36 + 2 * n);
        EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
        EXPECT_EQ(u32_at(file, 16), 16u);
        EXPECT_EQ(u16_at(file, 20), 1);
        EXPECT_EQ(u16_at(file, 22), 1);
        EXPECT_EQ(u32_at(file, 24), 16000u);
        // Bytes per second: 16000 samples of 2 bytes each.
        EXPECT_EQ(u32_at(file, 28), 32000u);
        EXPECT_EQ(u16_at(file, 32), 2);
        EXPECT_EQ(u16_at(file, 34), 16);
        EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 40), "data");
        EXPECT_EQ(u32_at(file, 40), 2 * n);
    }
}

// Clamping to -1..1 comes before scaling by 32767, so -32768 never occurs. The cut goes toward
// zero on both sides: -16383.5 becomes -16383. NaN becomes silence.
TEST(WavFile, SamplesAreClampedScaledAndTruncated) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float sample;
        std::int16_t pcm;
    };
    for (auto [sample, pcm] : {Case{1.5f, 32767}, Case{1.0f, 32767}, Case{0.5f, 16383}, Case{-0.5f, -16383},
                               Case{-1.0f, -32767}, Case{-2.0f, -32767}, Case{nan, 0}, Case{0.0f, 0},
                               Case{-std::numeric_limits<float>::infinity(), -32767}})
        EXPECT_EQ(to_pcm16(sample), pcm) << sample;

    auto file = build_wav(std::vector<float>{0.5f, -1.0f});
    // The helper returns unsigned values, so the cast brings back the sign.
    EXPECT_EQ(static_cast<std::int16_t>(u16_at(file, 44)), 16383);
    EXPECT_EQ(static_cast<std::int16_t>(u16_at(file, 46)), -32767);
}

} // namespace
