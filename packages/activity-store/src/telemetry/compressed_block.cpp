#include "activity_store/telemetry/compressed_block.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <memory>
#include <zstd.h>

namespace activity_store::telemetry {
namespace {

struct FreeDecompressor {
    void operator()(ZSTD_DCtx* context) const { ZSTD_freeDCtx(context); }
};

// No frame of ours needs a window beyond the largest output a block may have.
constexpr int max_window_log = 26;
static_assert(std::size_t{1} << max_window_log == max_decompressed_bytes);

// The first output buffer: the frame's claimed size when it is plausible for
// the input's length (it only saves regrowing), else four times the input.
std::size_t first_capacity(std::span<const std::uint8_t> frame, std::size_t limit) {
    constexpr std::size_t floor = 64 * 1024;
    std::size_t guess = std::max(floor, frame.size() * 4);
    unsigned long long claimed = ZSTD_getFrameContentSize(frame.data(), frame.size());
    if (claimed != ZSTD_CONTENTSIZE_UNKNOWN && claimed != ZSTD_CONTENTSIZE_ERROR &&
        claimed <= frame.size() * 64 + floor)
        guess = std::max<std::size_t>(static_cast<std::size_t>(claimed), 1);
    return std::min(guess, limit);
}

} // namespace

std::expected<std::vector<std::uint8_t>, std::string> compress_block(std::span<const std::uint8_t> block) {
    std::vector<std::uint8_t> frame(ZSTD_compressBound(block.size()));
    std::size_t size =
        ZSTD_compress(frame.data(), frame.size(), block.data(), block.size(), compression_level);
    if (ZSTD_isError(size))
        return std::unexpected(std::string(ZSTD_getErrorName(size)));
    frame.resize(size);
    return frame;
}

std::expected<std::vector<std::uint8_t>, std::string> decompress_block(std::span<const std::uint8_t> frame,
                                                                       std::size_t limit) {
    std::vector<std::uint8_t> out;
    if (frame.empty())
        return out;
    // One context a thread, reset for every block: creating one costs more
    // than decompressing a small chunk.
    thread_local std::unique_ptr<ZSTD_DCtx, FreeDecompressor> context(ZSTD_createDCtx());
    if (!context)
        return std::unexpected(std::string("cannot allocate a decompression context"));
    ZSTD_DCtx_reset(context.get(), ZSTD_reset_session_and_parameters);
    ZSTD_DCtx_setParameter(context.get(), ZSTD_d_windowLogMax, max_window_log);

    auto too_large = [limit] {
        return std::unexpected(fmt::format("decompressed size exceeds {} bytes", limit));
    };
    out.resize(first_capacity(frame, limit));
    ZSTD_inBuffer input{frame.data(), frame.size(), 0};
    std::size_t written = 0;
    while (true) {
        if (written == out.size()) {
            // One byte beyond the limit is room enough to notice a frame that goes past it.
            if (out.size() > limit)
                return too_large();
            out.resize(std::min(out.size() * 2, limit + 1));
        }
        ZSTD_outBuffer output{out.data(), out.size(), written};
        std::size_t hint = ZSTD_decompressStream(context.get(), &output, &input);
        if (ZSTD_isError(hint))
            return std::unexpected(std::string(ZSTD_getErrorName(hint)));
        written = output.pos;
        if (written > limit)
            return too_large();
        bool input_done = input.pos == input.size;
        if (hint == 0 && input_done)
            break;
        // With input left over or the output full, the library has more to give.
        if (input_done && output.pos < output.size)
            return std::unexpected(std::string("compressed block ends inside a frame"));
    }
    out.resize(written);
    return out;
}

} // namespace activity_store::telemetry
