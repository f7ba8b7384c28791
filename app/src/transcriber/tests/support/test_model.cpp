/*
 * Builds a very small speech model in memory from seeded random numbers, and the sound to feed it.
 * make_test_model drives one Writer that appends magic, dimensions, mel filters, vocabulary and
 * weights, and notes in the layout where each part begins. The order of the writes is the file
 * format, and the order of the random draws decides the weights, so moving a line changes the
 * file. The same seed gives the same bytes with the same standard library. write_model_file puts
 * such bytes on disk; test_phrase stands apart and uses no random numbers.
 */
#include "support/test_model.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>

namespace kerbwise::transcriber::testing {

namespace {

constexpr std::uint32_t file_magic = 0x67676d6c; // "ggml"
constexpr std::int32_t vocabulary_size = 51865;
constexpr std::int32_t audio_context = 1500; // 30 s of mel frames after the stride-2 convolution
constexpr std::int32_t text_context = 448;
constexpr std::int32_t width = 64;
constexpr std::int32_t heads = 1;
constexpr std::int32_t layers = 1;
constexpr std::int32_t mel_bands = 80;
constexpr std::int32_t fft_bins = 201;
// ftype_f16 goes into the dimensions of the whole file, the two type_ values into the head of each
// weight. They are separate fields even where the numbers are equal.
constexpr std::int32_t ftype_f16 = 1;
constexpr std::int32_t type_f32 = 0;
constexpr std::int32_t type_f16 = 1;

class Writer {
  public:
    explicit Writer(std::uint32_t seed) : m_random(seed) {}

    // Appends the value as it lies in memory, so the type of the argument sets the width of the
    // field: a std::int32_t takes 4 bytes, a std::uint16_t takes 2. An argument of another width
    // would shift everything behind it.
    template <class T>
    void put(T value) {
        auto at = m_bytes.size();
        m_bytes.resize(at + sizeof value);
        std::memcpy(m_bytes.data() + at, &value, sizeof value);
    }
    void put_text(const std::string& text) { m_bytes.insert(m_bytes.end(), text.begin(), text.end()); }
    float random(float scale) { return std::uniform_real_distribution<float>(-scale, scale)(m_random); }
    std::size_t size() const { return m_bytes.size(); }
    // Moves the bytes out, so size() has to be asked before this call.
    std::vector<std::uint8_t> take() { return std::move(m_bytes); }

    // One weight: dimensions, name length, type, the extents, the name, the data.
    void weight(const std::string& name, std::vector<std::int32_t> shape, std::int32_t type, float scale,
                float offset = 0.0f) {
        put(static_cast<std::int32_t>(shape.size()));
        put(static_cast<std::int32_t>(name.size()));
        put(type);
        // The product of the extents is the number of values: {3, 80, 64} gives 15360, which take
        // 30720 bytes as 16-bit floats.
        std::int64_t elements = 1;
        for (auto extent : shape) {
            put(extent);
            elements *= extent;
        }
        put_text(name);
        // Set behind the head and the name, and overwritten by each weight, so after the last one
        // it points at that weight's first value.
        m_last_data = size();
        for (std::int64_t i = 0; i < elements; ++i) {
            // An offset of 1 with a scale of 0.1 gives values around 1, from 0.9 to 1.1; without
            // an offset they lie around 0.
            float value = offset + random(scale);
            if (type == type_f16)
                put(to_half(value));
            else
                put(value);
        }
    }
    std::size_t last_data() const { return m_last_data; }

  private:
    // Round-to-nearest for normal values; the weights are small and finite.
    static std::uint16_t to_half(float value) {
        auto bits = std::bit_cast<std::uint32_t>(value);
        std::uint16_t sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000);
        // A float's exponent is stored with 127 added, a half's with 15. For 1.0 the stored 127
        // becomes 15, and the result is 0x3c00.
        int exponent = static_cast<int>((bits >> 23) & 0xff) - 127 + 15;
        std::uint32_t mantissa = bits & 0x7fffff;
        if (exponent <= 0)
            return sign; // too small: zero
        // A stored exponent of 31 would mean infinity or not-a-number in a half, so such values
        // become the largest finite one, 65504, with their sign.
        if (exponent >= 31)
            return static_cast<std::uint16_t>(sign | 0x7bff);
        std::uint32_t half = (static_cast<std::uint32_t>(exponent) << 10) | (mantissa >> 13);
        // 0x1000 is the highest of the 13 bits cut off, so it decides the rounding. A carry out of
        // a full mantissa runs into the exponent, which is right: 0x3fff, just below 2, becomes
        // 0x4000, which is 2.
        if (mantissa & 0x1000)
            ++half;
        return static_cast<std::uint16_t>(sign | half);
    }

    std::mt19937 m_random;
    std::vector<std::uint8_t> m_bytes;
    std::size_t m_last_data = 0;
};

// Pronounceable noise: the text a random model produces reads as words.
// The engine looks up the lone blank by its text; it has the place it has
// in the released vocabulary.
constexpr std::int32_t blank_token = 220;
// Spells the decimal digits of the index, lowest first, so each token gets a text of its own: 0
// gives " ka" and 12 gives " milo". The loop tests at its end so that 0 still gets a syllable.
std::string token_text(std::int32_t index) {
    if (index == blank_token)
        return " ";
    static const char* syllables[] = {"ka", "lo", "mi", "ne", "ru", "sa", "ti", "vo", "ze", "po"};
    std::string text = " ";
    do {
        text += syllables[index % 10];
        index /= 10;
    } while (index > 0);
    return text;
}

// Writes the weights of one encoder or decoder block. An empty `attention` leaves out the second
// attention group: the encoder passes none, the decoder passes "cross_attn". The key has no bias,
// unlike query, value and out.
void block_weights(Writer& out, const std::string& prefix, const std::string& attention) {
    const std::int32_t wide = 4 * width;
    out.weight(prefix + "mlp_ln.weight", {width}, type_f32, 0.1f, 1.0f);
    out.weight(prefix + "mlp_ln.bias", {width}, type_f32, 0.1f);
    out.weight(prefix + "mlp.0.weight", {width, wide}, type_f16, 0.1f);
    out.weight(prefix + "mlp.0.bias", {wide}, type_f32, 0.1f);
    out.weight(prefix + "mlp.2.weight", {wide, width}, type_f16, 0.1f);
    out.weight(prefix + "mlp.2.bias", {width}, type_f32, 0.1f);
    auto attention_weights = [&](const std::string& name) {
        out.weight(prefix + name + "_ln.weight", {width}, type_f32, 0.1f, 1.0f);
        out.weight(prefix + name + "_ln.bias", {width}, type_f32, 0.1f);
        out.weight(prefix + name + ".query.weight", {width, width}, type_f16, 0.1f);
        out.weight(prefix + name + ".query.bias", {width}, type_f32, 0.1f);
        out.weight(prefix + name + ".key.weight", {width, width}, type_f16, 0.1f);
        out.weight(prefix + name + ".value.weight", {width, width}, type_f16, 0.1f);
        out.weight(prefix + name + ".value.bias", {width}, type_f32, 0.1f);
        out.weight(prefix + name + ".out.weight", {width, width}, type_f16, 0.1f);
        out.weight(prefix + name + ".out.bias", {width}, type_f32, 0.1f);
    };
    attention_weights("attn");
    if (!attention.empty())
        attention_weights(attention);
}

} // namespace

TestModel make_test_model(std::uint32_t seed) {
    Writer out(seed);
    TestModelLayout layout;
    out.put(file_magic);
    layout.hyper_parameters = out.size();
    // The encoder's four numbers come before the decoder's four, which is why width, heads and
    // layers appear twice.
    for (std::int32_t value : {vocabulary_size, audio_context, width, heads, layers, text_context, width,
                               heads, layers, mel_bands, ftype_f16})
        out.put(value);

    layout.mel_filters = out.size();
    out.put(mel_bands);
    out.put(fft_bins);
    // The absolute value keeps the filters from being negative.
    for (std::int32_t i = 0; i < mel_bands * fft_bins; ++i)
        out.put(std::abs(out.random(0.05f)));

    layout.vocabulary = out.size();
    out.put(vocabulary_size);
    for (std::int32_t i = 0; i < vocabulary_size; ++i) {
        auto text = token_text(i);
        // The texts have no terminator, so the length in bytes goes ahead: 3 for " ka".
        out.put(static_cast<std::uint32_t>(text.size()));
        out.put_text(text);
    }

    layout.first_weight = out.size();
    out.weight("encoder.positional_embedding", {width, audio_context}, type_f32, 0.1f);
    out.weight("encoder.conv1.weight", {3, mel_bands, width}, type_f16, 0.1f);
    out.weight("encoder.conv1.bias", {1, width}, type_f32, 0.1f);
    out.weight("encoder.conv2.weight", {3, width, width}, type_f16, 0.1f);
    out.weight("encoder.conv2.bias", {1, width}, type_f32, 0.1f);
    out.weight("encoder.ln_post.weight", {width}, type_f32, 0.1f, 1.0f);
    out.weight("encoder.ln_post.bias", {width}, type_f32, 0.1f);
    for (std::int32_t layer = 0; layer < layers; ++layer)
        block_weights(out, "encoder.blocks." + std::to_string(layer) + ".", "");
    out.weight("decoder.positional_embedding", {width, text_context}, type_f32, 0.1f);
    // The bulk of the file: 64 x 51865 values of 2 bytes are about 6.6 MB.
    out.weight("decoder.token_embedding.weight", {width, vocabulary_size}, type_f16, 0.1f);
    out.weight("decoder.ln.weight", {width}, type_f32, 0.1f, 1.0f);
    out.weight("decoder.ln.bias", {width}, type_f32, 0.1f);
    for (std::int32_t layer = 0; layer < layers; ++layer)
        block_weights(out, "decoder.blocks." + std::to_string(layer) + ".", "cross_attn");
    layout.last_weight_data = out.last_data();
    layout.size = out.size();
    return TestModel{out.take(), layout};
}

void write_model_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Flushing here brings out an error the destructor would swallow, such as a full disk. A
    // failed open or write shows here too, since the stream stays in its failed state.
    if (!file.flush())
        throw std::runtime_error("cannot write " + path.string());
}

std::vector<float> test_phrase(double seconds) {
    constexpr double rate = 16000.0;
    std::vector<float> samples(static_cast<std::size_t>(seconds * rate));
    for (std::size_t i = 0; i < samples.size(); ++i) {
        double t = static_cast<double>(i) / rate;
        // The pitch value swings between 120 and 240, and the envelope between 0 and 1 three times
        // a second, so the samples stay within 0.3 either way.
        double pitch = 180.0 + 60.0 * std::sin(2.0 * M_PI * 0.7 * t);
        double envelope = 0.5 + 0.5 * std::sin(2.0 * M_PI * 3.0 * t);
        samples[i] = static_cast<float>(0.3 * envelope * std::sin(2.0 * M_PI * pitch * t));
    }
    return samples;
}

} // namespace kerbwise::transcriber::testing
