#pragma once
// Test support: the processes of a program under test, read from /proc. The
// program is the kerbwise whose environment names that data folder; its
// WebKit processes are its descendants (WebKit may start them under a
// sandbox helper); its daemon is the telvane of the same data folder.

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kerbwise::testing {

struct ProgramProcess {
    std::string name; // the executable's: "kerbwise", "WebKitWebProcess", "WebKitNetworkProcess", "telvane"
    pid_t pid;
};

// kerbwise first, then its WebKit processes, then telvane; empty when no
// kerbwise of that data folder runs.
std::vector<ProgramProcess> program_processes(const std::string& data_home);

// Whether the process started with that "NAME=VALUE" in its environment.
bool has_environment(pid_t pid, const std::string& entry);

std::string read_text(const std::filesystem::path& path);

} // namespace kerbwise::testing
