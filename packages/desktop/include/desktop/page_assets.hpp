#pragma once
// The page's files, built into the program as brotli-compressed bytes and
// served to the web views on the application's own scheme.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace desktop {

struct PageAsset {
    std::string_view path; // "/index.html", "/assets/main-<hash>.js", ...
    std::span<const std::uint8_t> compressed;
};

class PageAssetTable {
  public:
    PageAssetTable() = default;
    explicit PageAssetTable(std::span<const PageAsset> assets) : m_assets(assets) {}

    const PageAsset* find(std::string_view path) const;
    std::span<const PageAsset> entries() const { return m_assets; }

  private:
    std::span<const PageAsset> m_assets;
};

struct ServedAsset {
    std::string path; // the entry that answered
    std::string_view content_type;
    std::string bytes;
};

// The exact path, then the path with ".html" appended, then "/index.html".
std::expected<ServedAsset, std::string> serve_asset(const PageAssetTable& table, std::string_view path);

// By extension: text/html, text/javascript, text/css, image/svg+xml, image/png,
// ...; application/octet-stream for anything else.
std::string_view content_type_for(std::string_view path);

std::expected<std::string, std::string> brotli_decompress(std::span<const std::uint8_t> compressed);

} // namespace desktop
