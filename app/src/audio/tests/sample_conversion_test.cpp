// Downmixing and resampling, exact to the bit: each case's expectation is
// computed the way the conversion is defined, in 32-bit float.

#include "kerbwise/audio/sample_conversion.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace {

using kerbwise::audio::downmix_to_mono;
using kerbwise::audio::resample_linear;
using kerbwise::audio::to_chunk;

// Gives n rising, distinct values, 0.001, 0.002 and so on, so a resampled value can be traced back
// to the input index it came from.
std::vector<float> ramp(std::size_t n) {
    std::vector<float> samples;
    for (std::size_t i = 0; i < n; ++i)
        samples.push_back(0.001f * static_cast<float>(i + 1));
    return samples;
}

TEST(SampleConversion, DownmixAveragesEachFrame) {
    EXPECT_EQ(downmix_to_mono(std::vector<float>{0.25f, 0.75f, -1.0f, 1.0f}, 2),
              (std::vector<float>{0.5f, 0.0f}));
    // These decimals have no exact float form, so the expected sums must add in channel order. The
    // seventh sample is an incomplete frame and is still divided by the full channel count, 3.
    float a = 0.1f, b = 0.2f, c = 0.3f, d = -0.4f, e = 0.5f, f = 0.6f, g = 0.9f;
    EXPECT_EQ(downmix_to_mono(std::vector<float>{a, b, c, d, e, f, g}, 3),
              (std::vector<float>{(a + b + c) / 3.0f, (d + e + f) / 3.0f, g / 3.0f}));
    EXPECT_TRUE(downmix_to_mono(std::vector<float>{}, 2).empty());
}

TEST(SampleConversion, ResamplesEachBufferOnItsOwn) {
    // Doubling the rate reads at positions 0, 0.5, 1 and 1.5. The last has no right neighbour
    // within the buffer, so the final sample is repeated.
    EXPECT_EQ(resample_linear(std::vector<float>{0.25f, 0.75f}, 8000, 16000),
              (std::vector<float>{0.25f, 0.5f, 0.75f, 0.75f}));

    auto input = ramp(480);
    auto out = resample_linear(input, 48000, 16000);
    ASSERT_EQ(out.size(), 160u);
    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], input[3 * i]) << i;
    // The output length is rounded down: 479 / 3 gives 159, and one or two samples give none.
    EXPECT_EQ(resample_linear(ramp(479), 48000, 16000).size(), 159u);
    EXPECT_TRUE(resample_linear(ramp(2), 48000, 16000).empty());
    EXPECT_TRUE(resample_linear(ramp(1), 48000, 16000).empty());

    EXPECT_EQ(resample_linear(ramp(441), 44100, 16000).size(), 160u);
    EXPECT_EQ(resample_linear(ramp(448), 44100, 16000).size(), 162u);
    // Six samples make 6 * 16000 / 44100, about 2.18, so two outputs. The second reads at 2.75625,
    // between six[2] and six[3], with weight 0.75625 on the later one.
    auto six = ramp(6);
    const float t = 0.75625f; // 1 / (16000 / 44100) = 2.75625
    EXPECT_EQ(resample_linear(six, 44100, 16000),
              (std::vector<float>{six[0], t * six[3] + (1.0f - t) * six[2]}));
}

TEST(SampleConversion, ChunksAreMonoAtTheTargetRate) {
    auto mono = ramp(5);
    EXPECT_EQ(to_chunk(mono, 1, 16000, 16000), mono);
    EXPECT_EQ(to_chunk(std::vector<float>{0.25f, 0.75f, -1.0f, 1.0f}, 2, 16000, 16000),
              (std::vector<float>{0.5f, 0.0f}));
    auto stereo = std::vector<float>{0.25f, 0.25f, 0.75f, 0.75f};
    // The channels are merged before resampling: the two frames become 0.25 and 0.75, which then
    // double to four samples.
    EXPECT_EQ(to_chunk(stereo, 2, 8000, 16000), (std::vector<float>{0.25f, 0.5f, 0.75f, 0.75f}));
    EXPECT_EQ(to_chunk(ramp(9), 3, 48000, 16000), (std::vector<float>{(0.001f + 0.002f + 0.003f) / 3.0f}));
}

} // namespace
