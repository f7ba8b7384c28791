#pragma once
// The list of running processes, the Linux form of `tasklist /FO CSV /NH`.

#include <expected>
#include <string>
#include <system_error>

namespace platform {

// The running processes as comma-separated lines in the form tasklist
// writes, `"name","pid"`, one line per process name. A process's name is the
// base name of its argv[0] after the last "/" or "\" (programs run through a
// Windows compatibility layer show Windows paths there), and also the base
// name of its executable when that differs. (/proc/<pid>/comm is not used: the
// kernel cuts it to 15 characters.) Fails only when /proc cannot be listed.
//
// With KERBWISE_SHM_PREFIX set, only the processes started with the same
// value in their environment are listed: runs that keep their simulator
// objects apart then also see only their own simulator processes.
std::expected<std::string, std::error_code> process_list_csv();

} // namespace platform
