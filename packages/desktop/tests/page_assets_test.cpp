// Serving page paths from a table of brotli-compressed files.

#include "desktop/page_assets.hpp"

#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <vector>

namespace {

std::vector<std::uint8_t> compress(std::string_view text) {
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    // Holds the buffer's capacity going in and the number of bytes written coming out, which is
    // why the vector is cut to it afterwards.
    std::size_t size = out.size();
    // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
    // returns a value.
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                                      text.size(), reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                      out.data()));
    out.resize(size);
    return out;
}

class PageAssets : public ::testing::Test {
  protected:
    // Members are initialised in the order declared: the compressed buffers must come before the
    // list built from them, and the list before the table.
    std::vector<std::uint8_t> index = compress("<main>");
    std::vector<std::uint8_t> popup = compress("<popup>");
    std::vector<std::uint8_t> script = compress("export {}");
    std::vector<std::uint8_t> style = compress("body{}");
    std::vector<std::uint8_t> picture = compress("<svg/>");
    // Raw bytes that did not go through compress, so that decoding this entry fails.
    std::vector<std::uint8_t> broken{1, 2, 3, 4};
    std::vector<desktop::PageAsset> assets{{"/index.html", index},
                                           {"/popup.html", popup},
                                           {"/assets/main-x1.js", script},
                                           {"/assets/globals-y.css", style},
                                           {"/characters/ember.svg", picture},
                                           {"/broken.js", broken}};
    desktop::PageAssetTable table{assets};
};

// "/popup" has no exact entry, so "/popup.html" is served; "/settings/profile" has neither, so it
// ends at "/index.html".
TEST_F(PageAssets, LooksUpExactThenHtmlThenIndex) {
    struct Row {
        std::string_view request;
        std::string_view served;
        std::string_view type;
        std::string_view bytes;
    };
    for (const Row& row : std::initializer_list<Row>{
             {"/index.html", "/index.html", "text/html", "<main>"},
             {"/", "/index.html", "text/html", "<main>"},
             {"/popup", "/popup.html", "text/html", "<popup>"},
             {"/popup.html", "/popup.html", "text/html", "<popup>"},
             {"/settings/profile", "/index.html", "text/html", "<main>"},
             {"/assets/main-x1.js", "/assets/main-x1.js", "text/javascript", "export {}"},
             {"/assets/globals-y.css", "/assets/globals-y.css", "text/css", "body{}"},
             {"/characters/ember.svg", "/characters/ember.svg", "image/svg+xml", "<svg/>"},
         }) {
        auto served = desktop::serve_asset(table, row.request);
        // Stops here on an error, since the lines below dereference the result.
        ASSERT_TRUE(served) << row.request;
        // The path reported is that of the entry found, not the one requested.
        EXPECT_EQ(served->path, row.served) << row.request;
        EXPECT_EQ(served->content_type, row.type) << row.request;
        EXPECT_EQ(served->bytes, row.bytes) << row.request;
    }
}

// The path matches exactly, so the failure comes from decoding, and it must not fall back to the
// index page.
TEST_F(PageAssets, CorruptEntryIsAnErrorNotAPage) {
    auto served = desktop::serve_asset(table, "/broken.js");
    ASSERT_FALSE(served);
    // The error has to name the path, so that the bad entry can be found from the message.
    EXPECT_NE(served.error().find("/broken.js"), std::string::npos);
}

TEST(PageAssetTypes, ByExtension) {
    EXPECT_EQ(desktop::content_type_for("/norvella-logo-only.png"), "image/png");
    // With two dots in the name, the last extension decides.
    EXPECT_EQ(desktop::content_type_for("/audio-recorder.worklet.js"), "text/javascript");
    EXPECT_EQ(desktop::content_type_for("/file.bin"), "application/octet-stream");
    // In an empty table even the index fallback finds nothing, so the result is an error.
    EXPECT_FALSE(desktop::serve_asset(desktop::PageAssetTable{}, "/"));
}

} // namespace
