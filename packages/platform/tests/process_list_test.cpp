#include "platform/process_list.hpp"

#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

namespace {

TEST(ProcessList, ListsThisProcessByItsFullNameAndPid) {
    auto csv = platform::process_list_csv();
    ASSERT_TRUE(csv) << csv.error().message();
    // The test program's name is longer than the 15 characters of comm.
    std::string line = "\"platform_tests\",\"" + std::to_string(::getpid()) + "\"\n";
    EXPECT_NE(csv->find(line), std::string::npos) << *csv;
}

} // namespace
