#pragma once
// The list of running processes, the Linux form of `tasklist /FO CSV /NH`.

#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace platform {

struct RunningProcess {
    std::string name; // bytes as the system gives them, not necessarily UTF-8
    int pid = 0;
};

// One entry per process name. A process's name is the base name of its
// argv[0] after the last "/" or "\" (programs run through a Windows
// compatibility layer show Windows paths there), and also the base name of
// its executable when that differs. Only a process that has neither (a
// kernel thread, a process that cleared its arguments) is listed by
// /proc/<pid>/comm, which the kernel cuts to 15 characters. Fails only when
// /proc cannot be listed.
//
// With KERBWISE_SHM_PREFIX set, only the processes started with the same
// value in their environment are listed: runs that keep their simulator
// objects apart then also see only their own simulator processes.
std::expected<std::vector<RunningProcess>, std::error_code> running_processes();

// The entries of the processes that may bear one of `names` (lower case), for
// a scan that looks for a few programs among hundreds of processes: each
// process's command name is read first, and only a process whose command
// name starts one of the names (letter case aside; the kernel cuts command
// names to 15 bytes) or is a Wine or Proton loader is read further, and
// listed as running_processes lists it. A program run through Wine or Proton
// takes its Windows program's name as its command name.
std::expected<std::vector<RunningProcess>, std::error_code>
running_processes_named(std::span<const std::string_view> names);

// A list as comma-separated lines in the form tasklist writes, `"name","pid"`.
std::expected<std::string, std::error_code> process_list_csv();
std::expected<std::string, std::error_code> process_list_csv(std::span<const std::string_view> names);

} // namespace platform
