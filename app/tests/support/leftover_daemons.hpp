#pragma once
// Test support: ending the daemons a test's application started. The page
// starts telvane detached (a session of its own), so it outlives the
// application; a run that ends early (a crash, a failed assertion) must not
// leave it behind. A test's daemon is known by the environment it inherited:
// the value of KERBWISE_SHM_PREFIX that only that test's home uses.

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <signal.h>
#include <string>
#include <thread>
#include <vector>

namespace kerbwise::testing {

// Process ids of the telvane processes whose environment holds the entry.
inline std::vector<pid_t> daemons_with(const std::string& environment_entry) {
    std::vector<pid_t> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::filesystem::path exe = std::filesystem::read_symlink(entry.path() / "exe", error);
        if (error || exe.filename() != "telvane")
            continue;
        std::ifstream in(entry.path() / "environ", std::ios::binary);
        // Entries end with a NUL each; one in front lets every entry be found whole.
        std::string entries(1, '\0');
        entries.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (entries.find(std::string(1, '\0') + environment_entry + '\0') != std::string::npos)
            found.push_back(std::stoi(name));
    }
    return found;
}

// Ends them (SIGTERM, then SIGKILL after a while); answers how many there were.
inline std::size_t end_daemons_with(const std::string& environment_entry) {
    std::vector<pid_t> daemons = daemons_with(environment_entry);
    for (pid_t pid : daemons)
        ::kill(pid, SIGTERM);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!daemons_with(environment_entry).empty() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (pid_t pid : daemons_with(environment_entry))
        ::kill(pid, SIGKILL);
    return daemons.size();
}

} // namespace kerbwise::testing
