#include "platform/object_name.hpp"
#include "platform/process_list.hpp"

#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

TEST(ProcessList, ListsThisProcessByItsFullNameAndPid) {
    auto csv = platform::process_list_csv();
    ASSERT_TRUE(csv) << csv.error().message();
    // The test program's name is longer than the 15 characters of comm.
    std::string line = "\"platform_tests\",\"" + std::to_string(::getpid()) + "\"\n";
    EXPECT_NE(csv->find(line), std::string::npos) << *csv;
}

// A prefix set for one run also scopes the list to the processes of that run.
TEST(ProcessList, WithAnObjectPrefixListsOnlyProcessesOfTheSamePrefix) {
    const std::string prefix = "kwtest-list-" + std::to_string(::getpid()) + "-";
    auto start = [](const char* name, std::vector<std::string> environment) {
        std::vector<char*> env;
        for (auto& entry : environment)
            env.push_back(entry.data());
        env.push_back(nullptr);
        char* argv[] = {const_cast<char*>(name), const_cast<char*>("30"), nullptr};
        pid_t pid = -1;
        EXPECT_EQ(::posix_spawn(&pid, "/bin/sleep", nullptr, nullptr, argv, env.data()), 0);
        return pid;
    };
    std::string variable(platform::object_prefix_variable);
    pid_t own = start("kw-scoped-own", {variable + "=" + prefix});
    pid_t other = start("kw-scoped-other", {variable + "=someone-else-"});
    pid_t plain = start("kw-scoped-plain", {});

    ::setenv(variable.c_str(), prefix.c_str(), 1);
    auto scoped = platform::process_list_csv();
    ::unsetenv(variable.c_str());
    auto everything = platform::process_list_csv();
    for (pid_t pid : {own, other, plain}) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }

    ASSERT_TRUE(scoped);
    ASSERT_TRUE(everything);
    EXPECT_NE(scoped->find("\"kw-scoped-own\""), std::string::npos);
    EXPECT_EQ(scoped->find("\"kw-scoped-other\""), std::string::npos);
    EXPECT_EQ(scoped->find("\"kw-scoped-plain\""), std::string::npos);
    for (const char* name : {"\"kw-scoped-own\"", "\"kw-scoped-other\"", "\"kw-scoped-plain\""})
        EXPECT_NE(everything->find(name), std::string::npos) << name;
}

} // namespace
