/*
 * Walks a speech-model file from front to back and refuses it at the first thing that does not
 * fit. check_model_file opens the file and hands one Reader through the stages in the file's own
 * order: magic, dimensions, mel filters, vocabulary, weights. The Reader holds the only position,
 * so a stage can run only after the one before it has consumed its bytes. Dimensions are bounded
 * first because later stages rely on them: the vocabulary size caps the tokens, and the layer
 * counts give the number of weights. Bulk data is skipped, not kept.
 */
#include "model_file_check.hpp"

#include <array>
#include <cstdint>
#include <cstdio>
#include <fmt/format.h>
#include <ggml.h>
#include <memory>
#include <set>
#include <string_view>
#include <sys/stat.h>

namespace kerbwise::transcriber {

namespace {

// Bounds well above every released model (large: 32 layers, 1280 wide,
// 51,866 tokens, 128 mel bands) and far below what would overflow the
// loader's 32-bit arithmetic.
constexpr std::int32_t max_vocabulary = 1 << 20;
constexpr std::int32_t max_context = 1 << 16;
constexpr std::int32_t max_width = 1 << 14;
constexpr std::int32_t max_layers = 256;
constexpr std::int32_t max_mel_bands = 1024;
constexpr std::int32_t max_fft_bins = 4096;
constexpr std::uint32_t max_token_bytes = 4096;
constexpr std::int32_t max_tensor_name = 256;
constexpr std::int32_t max_dimension = 1 << 24;
constexpr std::int32_t ftype_f32 = 0;

// The weight layouts the engine's loader knows (ggml's "mostly" file
// types); any other value makes ggml abort the process.
constexpr std::array<std::int32_t, 11> known_ftypes{1, 2, 3, 7, 8, 9, 10, 11, 12, 13, 14};

// unique_ptr calls this only for a non-null pointer, so a failed fopen never reaches fclose.
struct CloseFile {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

class Reader {
  public:
    Reader(std::FILE* file, std::uint64_t size) : m_file(file), m_size(size) {}

    // Cannot wrap below zero: m_offset moves only after a count has been checked against what is
    // left.
    std::uint64_t left() const { return m_size - m_offset; }

    template <class T>
    bool read(T& value) {
        return bytes(&value, sizeof value);
    }
    bool bytes(void* data, std::uint64_t count) {
        // The offset advances only on a full read. After a failed one the stream may stand
        // elsewhere than m_offset, so callers must stop there.
        if (count > left() || std::fread(data, 1, count, m_file) != count)
            return false;
        m_offset += count;
        return true;
    }
    // A short skip (a token's text) is read through the file's buffer: a
    // seek would drop the buffer and cost a read of the disk's block each.
    bool skip(std::uint64_t count) {
        if (count > left())
            return false;
        // The scratch buffer is as large as max_token_bytes, so a token's text within that limit
        // never causes a seek.
        if (count <= sizeof m_scratch)
            return bytes(m_scratch, count);
        // fseek accepts a position past the end of a file, so the check against left() above is
        // what notices a file cut short.
        if (std::fseek(m_file, static_cast<long>(m_offset + count), SEEK_SET) != 0)
            return false;
        m_offset += count;
        return true;
    }

  private:
    std::FILE* m_file;
    std::uint64_t m_size;
    std::uint64_t m_offset = 0;
    char m_scratch[4096];
};

struct HyperParameters {
    std::int32_t n_vocab, n_audio_ctx, n_audio_state, n_audio_head, n_audio_layer, n_text_ctx, n_text_state,
        n_text_head, n_text_layer, n_mels, ftype;
};

std::unexpected<ModelFileProblem> damaged(std::string reason) {
    return std::unexpected(ModelFileProblem{LoadFailure::Damaged, std::move(reason)});
}

// Both ends are inclusive.
bool within(std::int32_t value, std::int32_t low, std::int32_t high) {
    return value >= low && value <= high;
}

std::expected<void, ModelFileProblem> check_hyper_parameters(const HyperParameters& h) {
    // The order matters: each head count is known to be at least 1 before it is used as a divisor,
    // and n_text_state gets its range by equalling n_audio_state. A width of 1280 with 20 heads
    // passes (64 each); with 24 heads it leaves a remainder and fails.
    bool sane = within(h.n_vocab, 1, max_vocabulary) && within(h.n_audio_ctx, 1, max_context) &&
                within(h.n_text_ctx, 1, max_context) && within(h.n_audio_state, 1, max_width) &&
                h.n_text_state == h.n_audio_state && within(h.n_audio_head, 1, h.n_audio_state) &&
                within(h.n_text_head, 1, h.n_text_state) && h.n_audio_state % h.n_audio_head == 0 &&
                h.n_text_state % h.n_text_head == 0 && within(h.n_audio_layer, 1, max_layers) &&
                within(h.n_text_layer, 1, max_layers) && within(h.n_mels, 1, max_mel_bands);
    if (!sane)
        return damaged("its dimensions are out of range");
    // The stored value carries a quantization version in its upper part: with ggml's factor of
    // 1000, 2007 means version 2 and type 7.
    std::int32_t ftype = h.ftype % GGML_QNT_VERSION_FACTOR;
    if (ftype == ftype_f32)
        return std::unexpected(
            ModelFileProblem{LoadFailure::Unsupported,
                             "its weights are 32-bit floats, which the engine cannot run on this machine"});
    bool known = false;
    for (auto value : known_ftypes)
        known = known || value == ftype;
    if (h.ftype < 0 || !known)
        return damaged(fmt::format("its weight type {} is unknown", h.ftype));
    return {};
}

// The tensors the engine expects for these dimensions.
std::size_t expected_tensors(const HyperParameters& h) {
    // With 32 audio and 32 text layers this is 7 + 480 + 4 + 768 = 1259.
    return 7 + 15 * static_cast<std::size_t>(h.n_audio_layer) + 4 +
           24 * static_cast<std::size_t>(h.n_text_layer);
}

std::expected<void, ModelFileProblem> check_tensors(Reader& reader, const HyperParameters& h) {
    std::set<std::string, std::less<>> names;
    const std::size_t expected = expected_tensors(h);
    // No weight count is read: weights follow one another to the last byte, so stray bytes at the
    // end are taken for another header and must pass as one.
    while (reader.left() > 0) {
        std::int32_t n_dims = 0, name_length = 0, type = 0;
        if (!reader.read(n_dims) || !reader.read(name_length) || !reader.read(type))
            return damaged("it ends inside a weight's header");
        // The type must be in range before the cast, as ggml's size lookups below are indexed by
        // it.
        if (!within(n_dims, 1, 3) || !within(name_length, 1, max_tensor_name) ||
            !within(type, 0, GGML_TYPE_COUNT - 1))
            return damaged("a weight's header is broken");
        auto ggml_type = static_cast<enum ggml_type>(type);
        const std::size_t type_size = ggml_type_size(ggml_type);
        const std::int64_t block = ggml_blck_size(ggml_type);
        // A block of zero would make the remainder and the division below divide by zero.
        if (type_size == 0 || block <= 0)
            return damaged("a weight has a type the engine does not know");
        std::int64_t elements = 1;
        std::int32_t first = 0;
        for (std::int32_t i = 0; i < n_dims; ++i) {
            std::int32_t extent = 0;
            if (!reader.read(extent))
                return damaged("it ends inside a weight's header");
            if (!within(extent, 1, max_dimension))
                return damaged("a weight's shape is out of range");
            if (i == 0)
                first = extent;
            // Checked after every factor, the product cannot overflow: it is below 2^31 before the
            // step and an extent is at most 2^24, so it stays below 2^55.
            elements *= extent;
            if (elements > INT32_MAX)
                return damaged("a weight is larger than the engine can read");
        }
        // Blocks run along the first extent. With 32 elements to a block, 1280 fits as 40 blocks
        // and 1290 does not. This also makes elements / block below exact.
        if (first % block != 0)
            return damaged("a weight's shape does not fit its type");
        std::string name(static_cast<std::size_t>(name_length), '\0');
        if (!reader.bytes(name.data(), name.size()))
            return damaged("it ends inside a weight's name");
        if (!names.insert(name).second)
            return damaged(fmt::format("the weight {} appears twice", name));
        // Tested inside the loop, so that the set of names cannot grow past one more than
        // expected, however long the file is.
        if (names.size() > expected)
            return damaged("it holds more weights than its dimensions call for");
        // For 1280 x 1280 elements in blocks of 32 that take 34 bytes each: 51,200 blocks,
        // 1,740,800 bytes.
        const auto bytes = static_cast<std::uint64_t>(elements / block) * type_size;
        if (!reader.skip(bytes))
            return damaged(fmt::format("it is cut short inside the weight {}", name));
    }
    // Too many weights were refused in the loop, so a difference here means too few.
    if (names.size() != expected)
        return damaged(
            fmt::format("it is cut short: {} of its {} weights are there", names.size(), expected));
    return {};
}

} // namespace

std::expected<void, ModelFileProblem> check_model_file(const std::filesystem::path& path) {
    std::unique_ptr<std::FILE, CloseFile> file(std::fopen(path.c_str(), "rb"));
    struct stat status{};
    // The null test comes first, because fileno needs an open stream.
    if (!file || ::fstat(::fileno(file.get()), &status) != 0)
        return damaged("it cannot be read");
    Reader reader(file.get(), static_cast<std::uint64_t>(status.st_size));

    std::uint32_t magic = 0;
    // A file too short to hold the magic is reported the same way as one with another magic.
    if (!reader.read(magic) || magic != GGML_FILE_MAGIC)
        return std::unexpected(ModelFileProblem{LoadFailure::NotWhisperModel, "it does not begin as one"});
    HyperParameters h{};
    // The list is the order of the fields in the file; a change of order would put values into the
    // wrong dimensions without any read failing.
    for (std::int32_t* field :
         {&h.n_vocab, &h.n_audio_ctx, &h.n_audio_state, &h.n_audio_head, &h.n_audio_layer, &h.n_text_ctx,
          &h.n_text_state, &h.n_text_head, &h.n_text_layer, &h.n_mels, &h.ftype})
        if (!reader.read(*field))
            return damaged("it is cut short inside its dimensions");
    if (auto sane = check_hyper_parameters(h); !sane)
        return sane;

    std::int32_t mel_bands = 0, fft_bins = 0;
    if (!reader.read(mel_bands) || !reader.read(fft_bins))
        return damaged("it is cut short inside its mel filters");
    if (!within(mel_bands, 1, max_mel_bands) || !within(fft_bins, 1, max_fft_bins))
        return damaged("its mel filters are out of range");
    // Widened before multiplying; at the limits this is 1024 * 4096 * 4 = 16,777,216 bytes.
    if (!reader.skip(static_cast<std::uint64_t>(mel_bands) * static_cast<std::uint64_t>(fft_bins) *
                     sizeof(float)))
        return damaged("it is cut short inside its mel filters");

    std::int32_t tokens = 0;
    if (!reader.read(tokens))
        return damaged("it is cut short inside its vocabulary");
    // Fewer tokens than n_vocab are accepted, even none; more are not.
    if (!within(tokens, 0, h.n_vocab))
        return damaged("its vocabulary is out of range");
    for (std::int32_t i = 0; i < tokens; ++i) {
        std::uint32_t length = 0;
        if (!reader.read(length) || length > max_token_bytes || !reader.skip(length))
            return damaged("it is cut short inside its vocabulary");
    }
    return check_tensors(reader, h);
}

} // namespace kerbwise::transcriber
