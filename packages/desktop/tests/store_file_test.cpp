// Key-value store files: a damaged file is kept aside rather than lost to
// the next save, and a save replaces the file whole.

#include "base/log.hpp"
#include "desktop/store_file.hpp"
#include "test_support/temp_folder.hpp"

#include <fstream>
#include <gtest/gtest.h>

namespace {

using test_support::TempFolder;

// Binary mode keeps the bytes as they are. A file that cannot be opened also reads as an empty
// string, so the callers check names or listings too.
std::string contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Bare file names, sorted because a directory iterator gives entries in no set order.
std::vector<std::filesystem::path> files_in(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        found.push_back(entry.path().filename());
    std::sort(found.begin(), found.end());
    return found;
}

TEST(StoreFile, ADamagedFileIsKeptAsideAndTheStoreStartsEmpty) {
    // A cut-off object, valid JSON that is not an object, an empty file, and bytes that are not
    // UTF-8 text.
    for (std::string damaged : {std::string("{\"theme\":\"dark\""), std::string("[1,2]"), std::string(),
                                std::string("\x89PNG\r\n", 6)}) {
        TempFolder folder;
        auto file = folder.path() / "settings.json";
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before the load.
        std::ofstream(file, std::ios::binary) << damaged;
        base::log::Capture capture("desktop::store=warn");
        auto loaded = desktop::load_store_file(file);
        ASSERT_TRUE(loaded) << loaded.error();
        EXPECT_EQ(*loaded, nlohmann::ordered_json::object());
        auto names = files_in(folder.path());
        // A single file means the damaged one was renamed, not copied: settings.json itself is
        // gone until the next save.
        ASSERT_EQ(names.size(), 1u);
        EXPECT_TRUE(names[0].string().starts_with("settings.json.damaged-")) << names[0];
        EXPECT_EQ(contents(folder.path() / names[0]), damaged);
        auto warnings = capture.messages("desktop::store", base::log::Level::Warn);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find("kept it as " + names[0].string()), std::string::npos) << warnings[0];

        // The next save writes a fresh file beside the kept one.
        ASSERT_TRUE(desktop::save_store_file(file, {{"theme", "light"}}));
        EXPECT_EQ(contents(file), R"({"theme":"light"})");
        // The new settings.json and the kept file: saving does not clear away what was set aside.
        EXPECT_EQ(files_in(folder.path()).size(), 2u);
    }
}

TEST(StoreFile, SavesReplaceTheFileWholeAndReadBack) {
    TempFolder folder;
    auto file = folder.path() / "stores" / "state.json";
    // The "stores" folder does not exist yet either, so the load accepts that and the first save
    // has to create it.
    EXPECT_EQ(desktop::load_store_file(file).value(), nlohmann::ordered_json::object()); // no file yet
    nlohmann::ordered_json values{{"b", 1}, {"a", {{"nested", true}}}};
    ASSERT_TRUE(desktop::save_store_file(file, values));
    ASSERT_TRUE(desktop::save_store_file(file, {{"b", 2}}));
    // "a" is gone, so a save replaces the earlier values instead of merging into them. The extra
    // parentheses keep the comma inside the braces from splitting the macro's argument.
    EXPECT_EQ(desktop::load_store_file(file).value(), (nlohmann::ordered_json{{"b", 2}}));
    EXPECT_EQ(files_in(file.parent_path()),
              std::vector<std::filesystem::path>{"state.json"}); // no temporary left
}

TEST(StoreFile, AFileThatCannotBeReadIsAnErrorNotAnEmptyStore) {
    // Permission bits do not stop root, so the load would succeed and the test would prove
    // nothing.
    if (::getuid() == 0)
        GTEST_SKIP() << "root reads any file";
    TempFolder folder;
    auto file = folder.path() / "locked.json";
    std::ofstream(file) << R"({"kept":true})";
    std::filesystem::permissions(file, std::filesystem::perms::none);
    // Were this taken for an empty store, the next save could replace values that are still intact
    // on disk.
    EXPECT_FALSE(desktop::load_store_file(file));
}

} // namespace
