/*
 * Picks a folder from what GoogleTest reports as running at the moment of the call, and writes
 * whole files into it. The folder is worked out anew for each save, so one name saved by two tests
 * gives two files, while a second save within a test replaces the first.
 */
#include "test_artifacts.hpp"

#include <algorithm>
#include <fstream>
#include <gtest/gtest.h>

namespace kerbwise::testing {

namespace {

// Parameterised names carry "/" ("Sizes/Window.Fits/0").
std::string folder_name(std::string name) {
    std::ranges::replace(name, '/', '_');
    return name;
}

} // namespace

std::filesystem::path artifact_folder() {
    std::filesystem::path folder = KERBWISE_TEST_ARTIFACTS;
    const ::testing::UnitTest& tests = *::testing::UnitTest::GetInstance();
    if (const ::testing::TestInfo* test = tests.current_test_info())
        folder = folder / folder_name(test->test_suite_name()) / folder_name(test->name());
    else if (const ::testing::TestSuite* suite = tests.current_test_suite())
        folder /= folder_name(suite->name());
    std::filesystem::create_directories(folder);
    return folder;
}

std::expected<std::filesystem::path, std::string> save_artifact(std::string_view name,
                                                                std::string_view bytes) {
    std::filesystem::path file = artifact_folder() / std::string(name);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // Checked after close(), which flushes: a failed open, a short write and a failed flush all
    // end up here.
    if (!out)
        return std::unexpected("cannot write " + file.string());
    return file;
}

} // namespace kerbwise::testing
