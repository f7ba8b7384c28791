#include "platform/process_list.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

bool listed(const std::vector<platform::RunningProcess>& processes, std::string_view name, int pid) {
    for (const auto& process : processes)
        if (process.name == name && process.pid == pid)
            return true;
    return false;
}

TEST(ProcessList, ListsThisProcessByItsFullNameAndPid) {
    auto csv = platform::process_list_csv();
    ASSERT_TRUE(csv) << csv.error().message();
    // The test program's name is longer than the 15 characters of comm.
    std::string line = "\"platform_tests\",\"" + std::to_string(::getpid()) + "\"\n";
    EXPECT_NE(csv->find(line), std::string::npos) << *csv;
}

TEST(ProcessList, NamesFromWindowsPathsExecutablesAndCommand) {
    // A program under a compatibility layer: argv[0] is a Windows path.
    std::string argument0 = "C:\\Program Files\\Sim\\Some Sim.exe";
    char* child_argv[] = {argument0.data(), const_cast<char*>("30"), nullptr};
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, "/bin/sleep", nullptr, nullptr, child_argv, environ), 0);
    // A zombie has neither arguments nor an executable any more, only its command name.
    pid_t zombie = fork();
    ASSERT_GE(zombie, 0);
    if (zombie == 0)
        _exit(0);
    siginfo_t info{};
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(zombie), &info, WEXITED | WNOWAIT), 0);

    auto processes = platform::running_processes();
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    waitpid(zombie, nullptr, 0);
    ASSERT_TRUE(processes) << processes.error().message();
    EXPECT_TRUE(listed(*processes, "Some Sim.exe", child));
    EXPECT_TRUE(listed(*processes, "sleep", child));
    EXPECT_TRUE(listed(*processes, "platform_tests", zombie));
}

} // namespace
