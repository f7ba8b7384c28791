/*
 * Turns a request path into the decompressed bytes and content type of an embedded page.
 * serve_asset() looks the path up in the table, falls back to other names when it is absent, and
 * unpacks what it found. Each call decompresses afresh and returns its own copy, so nothing is
 * cached here. Failures come back as text in the error half of the result.
 */
#include "desktop/page_assets.hpp"

#include <array>
#include <brotli/decode.h>
#include <fmt/format.h>
#include <memory>

namespace desktop {

const PageAsset* PageAssetTable::find(std::string_view path) const {
    for (const auto& asset : m_assets)
        if (asset.path == path)
            return &asset;
    return nullptr;
}

std::string_view content_type_for(std::string_view path) {
    struct Type {
        std::string_view extension;
        std::string_view content_type;
    };
    static constexpr std::array<Type, 11> types{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".json", "application/json"},
        {".woff2", "font/woff2"},
        {".wasm", "application/wasm"},
        {".ico", "image/x-icon"},
        {".txt", "text/plain"},
    }};
    // The order of the table does not matter, since no extension in it is the ending of another:
    // "/a.mjs" does not end in ".js". The comparison is case-sensitive, so "/A.PNG" falls through
    // to the default.
    for (const auto& type : types)
        if (path.ends_with(type.extension))
            return type.content_type;
    return "application/octet-stream";
}

std::expected<std::string, std::string> brotli_decompress(std::span<const std::uint8_t> compressed) {
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
    if (!state)
        return std::unexpected(std::string("could not create a brotli decoder"));
    std::string out;
    std::size_t available_in = compressed.size();
    const std::uint8_t* next_in = compressed.data();
    std::array<std::uint8_t, 64 * 1024> buffer;
    // The output size is not known beforehand, so each round refills the same 64 KiB buffer:
    // 150,000 bytes take at least three rounds. The decoder itself moves next_in and available_in
    // on, which is why they live outside the loop.
    while (true) {
        std::size_t available_out = buffer.size();
        std::uint8_t* next_out = buffer.data();
        BrotliDecoderResult result = BrotliDecoderDecompressStream(state.get(), &available_in, &next_in,
                                                                   &available_out, &next_out, nullptr);
        out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
        if (result == BROTLI_DECODER_RESULT_SUCCESS)
            return out;
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT)
            continue;
        // The first call was already given the whole input, so a wish for more means it was cut
        // short. Empty input ends here too.
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT)
            return std::unexpected(std::string("brotli data ends early"));
        return std::unexpected(fmt::format("brotli data is invalid: {}",
                                           BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state.get()))));
    }
}

std::expected<ServedAsset, std::string> serve_asset(const PageAssetTable& table, std::string_view path) {
    const PageAsset* asset = table.find(path);
    if (!asset)
        asset = table.find(std::string(path) + ".html");
    // An unknown path gets the start page rather than an error, as long as the table has one.
    if (!asset)
        asset = table.find("/index.html");
    if (!asset)
        return std::unexpected(fmt::format("no page asset for {}", path));
    auto bytes = brotli_decompress(asset->compressed);
    if (!bytes)
        return std::unexpected(fmt::format("page asset {} cannot be read: {}", asset->path, bytes.error()));
    // The type follows the asset found, not the path asked for: "/live" answered by "/live.html"
    // is text/html.
    return ServedAsset{std::string(asset->path), content_type_for(asset->path), std::move(*bytes)};
}

} // namespace desktop
