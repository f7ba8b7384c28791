#pragma once
// A speech-model file of the engine's own layout (magic, dimensions, mel
// filters, vocabulary, then every weight with its shape, name and type),
// written at run time: a 64-wide model with one layer each way and the
// multilingual 51,865-token vocabulary, its weights seeded random numbers in
// 16-bit floats. About 8 MB; it loads and transcribes a few seconds within
// a second, and what it hears is noise.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace kerbwise::transcriber::testing {

// Where each part of the file begins, for tests that damage it.
struct TestModelLayout {
    std::size_t hyper_parameters = 0;
    std::size_t mel_filters = 0;
    std::size_t vocabulary = 0;
    std::size_t first_weight = 0;
    std::size_t last_weight_data = 0;
    std::size_t size = 0;
};

struct TestModel {
    std::vector<std::uint8_t> bytes;
    TestModelLayout layout;
};

TestModel make_test_model(std::uint32_t seed = 1);

// Writes the bytes (a whole model, or a damaged copy) as a model file.
void write_model_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

// Speech-like input: a few seconds of tones that change pitch, 16 kHz mono.
std::vector<float> test_phrase(double seconds);

} // namespace kerbwise::transcriber::testing
