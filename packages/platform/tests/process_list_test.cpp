#include "platform/object_name.hpp"
#include "platform/process_list.hpp"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

// posix_spawn returns once the child has begun its exec, a moment before
// the kernel fills its argument list: wait for the name to show.
void wait_until_named(pid_t pid, std::string_view name) {
    for (int tries = 0; tries < 500; ++tries) {
        std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
        std::string first;
        std::getline(in, first, '\0');
        if (first == name)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ADD_FAILURE() << "process " << pid << " never showed as " << name;
}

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
    wait_until_named(child, argument0);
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

// A scan for a few names reads further only the processes whose command name
// may be one of them, as Wine names a Windows program's process after the
// program (or leaves its loader's name): a program that only its arguments
// name is not read.
TEST(ProcessList, ANamedScanReadsOnlyProcessesWhoseCommandNameMayBeOne) {
    auto folder = std::filesystem::temp_directory_path() / ("kwtest-named-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    auto start = [&](const std::string& command, std::string argument0) {
        std::filesystem::create_symlink("/bin/sleep", folder / command);
        std::string program = (folder / command).string();
        char* argv[] = {argument0.data(), const_cast<char*>("30"), nullptr};
        pid_t pid = -1;
        EXPECT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ), 0);
        wait_until_named(pid, argument0);
        return pid;
    };
    pid_t simulator = start("iRacingSim64DX11.exe", "C:\\Sim\\iRacingSim64DX11.exe");
    pid_t loader = start("wine64-preloader", "C:\\Sim\\Le Mans Ultimate.exe");
    pid_t named_by_arguments = start("sleep", "acs.exe");
    const std::vector<std::string_view> names = {"iracingsim64dx11.exe", "le mans ultimate.exe", "acs.exe"};
    auto processes = platform::running_processes_named(names);
    for (pid_t pid : {simulator, loader, named_by_arguments}) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    std::filesystem::remove_all(folder);

    ASSERT_TRUE(processes) << processes.error().message();
    EXPECT_TRUE(listed(*processes, "iRacingSim64DX11.exe", simulator));
    EXPECT_TRUE(listed(*processes, "Le Mans Ultimate.exe", loader));
    EXPECT_FALSE(listed(*processes, "acs.exe", named_by_arguments));
    for (const auto& process : *processes)
        EXPECT_NE(process.pid, ::getpid()) << "this test's own process is no candidate";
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
        wait_until_named(pid, name);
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
