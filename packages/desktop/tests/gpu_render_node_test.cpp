/*
 * Builds a temporary folder for each case, fills it with the named entries and compares what
 * has_gpu_render_node says of it. A card entry alone is no GPU; a renderD entry makes it one,
 * whatever its number.
 */
#include "gpu_render_node.hpp"
#include "test_support/temp_folder.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct DriFolder {
    const char* what;
    std::vector<std::string> entries; // empty: no folder at all
    bool has_render_node;
};

TEST(GpuRenderNode, OnlyARenderNodeCountsAsAGpu) {
    const DriFolder cases[] = {
        {"no /dev/dri at all", {}, false},
        {"a display-only card", {"card0", "by-path"}, false},
        {"a card and its render node", {"card0", "renderD128"}, true},
        {"a second GPU's render node", {"card1", "renderD129"}, true},
    };
    for (const DriFolder& c : cases) {
        SCOPED_TRACE(c.what);
        test_support::TempFolder temp;
        std::filesystem::path dri = temp.path() / "dri";
        // The first case leaves the folder uncreated, so a missing path must give false rather
        // than an error.
        if (!c.entries.empty())
            std::filesystem::create_directories(dri);
        for (const std::string& entry : c.entries)
            std::ofstream(dri / entry) << "";
        EXPECT_EQ(desktop::has_gpu_render_node(dri), c.has_render_node);
    }
}

} // namespace
