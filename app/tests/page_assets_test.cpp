// The asset table the build embedded: every file of the page build, each
// decompressing to exactly the built bytes, served with its content type.

#include "kerbwise/page_assets.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

// Binary mode and one stream copy keep the bytes unaltered, as the exact comparison below needs. A
// file that cannot be opened reads as an empty string.
std::string read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Compares both ways: each built file must be in the table with equal bytes, and the equal counts
// then rule out entries that have no file.
TEST(PageAssetTable, HoldsEveryBuiltFileExactly) {
    const std::filesystem::path dist = FRONTEND_DIST;
    auto table = kerbwise::page_assets();
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dist)) {
        if (!entry.is_regular_file())
            continue;
        ++files;
        // Table paths start with a slash and use forward slashes: characters/ember.svg below dist
        // is looked up as /characters/ember.svg.
        std::string path = "/" + std::filesystem::relative(entry.path(), dist).generic_string();
        const desktop::PageAsset* asset = table.find(path);
        ASSERT_NE(asset, nullptr) << path;
        auto bytes = desktop::brotli_decompress(asset->compressed);
        ASSERT_TRUE(bytes) << path;
        EXPECT_EQ(*bytes, read(entry.path())) << path;
    }
    EXPECT_EQ(table.entries().size(), files);
    // An empty build with an empty table would pass the walk above, so these are demanded by name.
    for (const char* required : {"/index.html", "/popup.html", "/favicon.svg", "/norvella-logo-only.png",
                                 "/characters/default.svg", "/characters/ember.svg"})
        EXPECT_NE(table.find(required), nullptr) << required;
}

TEST(PageAssetTable, ServesShellsAndScriptsWithTheirTypes) {
    auto table = kerbwise::page_assets();
    EXPECT_EQ(desktop::serve_asset(table, "/")->path, "/index.html");
    EXPECT_EQ(desktop::serve_asset(table, "/popup")->path, "/popup.html");
    std::size_t scripts = 0;
    for (const auto& asset : table.entries())
        if (asset.path.ends_with(".js")) {
            ++scripts;
            EXPECT_EQ(desktop::serve_asset(table, asset.path)->content_type, "text/javascript") << asset.path;
        }
    // Without this floor, a table holding no scripts would pass the loop above.
    EXPECT_GE(scripts, 3u); // main, popup and the shared chunk
    // The text is searched as plain HTML, so the served bytes must already be decompressed.
    std::string index = desktop::serve_asset(table, "/index.html")->bytes;
    EXPECT_NE(index.find("<title>Kerbwise - AI Racing Engineer</title>"), std::string::npos);
    EXPECT_NE(index.find(R"(<body class="bg-racing-darker text-white antialiased">)"), std::string::npos);
    EXPECT_EQ(index.find("<script>"), std::string::npos); // no inline script
    std::string popup = desktop::serve_asset(table, "/popup.html")->bytes;
    EXPECT_NE(popup.find("<title>Kerbwise Popup</title>"), std::string::npos);
    EXPECT_NE(popup.find(R"(<div id="popup-root">)"), std::string::npos);
}

} // namespace
