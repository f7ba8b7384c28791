#pragma once
// The desktop application's hold on the telemetry daemon `telvane`: whether
// it runs, which process it is, where its program lies, starting it so that
// it outlives the application, and ending it. Nothing else passes between
// the two programs, and nothing is remembered between calls: every call
// looks anew.
//
// The daemon holds an exclusive `flock` on its lock file for its whole run;
// the lock goes with its process however that ends. Whether it runs is
// therefore whether that lock is held, which the probe finds out by trying
// it and letting go at once. The file itself is the daemon's: it is never
// created, written or removed here.

#include "activity_store/daemon_control/daemon_status.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

namespace activity_store::daemon_control {

inline constexpr std::string_view daemon_program_name = "telvane";
// The name the program carries on Windows, accepted wherever the name is looked for.
inline constexpr std::string_view daemon_windows_program_name = "telvane.exe";
inline constexpr std::string_view lock_file_name = "telvane.lock";

// The development candidates below the build tree named by this variable:
// the desktop application's folder of sources in a build tree,
// `<build>/app/src`, two levels below the tree's root.
inline constexpr std::string_view build_tree_variable = "KERBWISE_APP_SRC_DIR";
// Where a build tree keeps the daemon, relative to its root.
inline constexpr std::string_view daemon_build_folder = "packages/activity-store/src/bin/daemon";

// <data folder>/Orbel/telvane.lock, or ./Orbel/telvane.lock when there is no
// data folder: the same place the daemon takes it.
std::filesystem::path daemon_lock_path();

// Whether another open file holds the lock of `lock_file`. A missing or
// unopenable file means no; any refusal of the lock means yes.
bool is_lock_held(const std::filesystem::path& lock_file);

// The probe of the daemon's own lock file.
bool is_daemon_running();

// The lowest process id of a live process of this user whose program is
// named "telvane" (or "telvane.exe"); none when there is none or the process
// list cannot be read.
std::optional<std::uint32_t> find_daemon_pid();

// Where find_daemon_binary looks, in this order, taking the first path the
// file system knows (of any kind, a folder too):
//  1. beside the running program: "telvane.exe", then "telvane";
//  2. development builds only: "../packages/activity-store/src/bin/daemon/"
//     "telvane.exe", then ".../telvane", relative to the working folder (the
//     daemon of the same build tree, seen from the application's build folder
//     `<build>/app`), answered in canonical form;
//  3. development builds only: the build tree two levels above the value of
//     KERBWISE_APP_SRC_DIR, then "packages/activity-store/src/bin/daemon/telvane";
//  4. the first executable file "telvane" in the folders of PATH. Outside
//     development builds relative folders (the working folder) are skipped.
struct DaemonSearch {
    // The running program; /proc/self/exe when not given.
    std::optional<std::filesystem::path> own_executable;
    bool development_build = false;
};

std::optional<std::filesystem::path> find_daemon_binary(const DaemonSearch& search);

// The three look-ups, all of them, in this order.
DaemonStatus daemon_status(const DaemonSearch& search);

// The path as UTF-8 text, bytes that are not replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

// Starts the program without arguments, in the working folder and with the
// environment of this process, in a session of its own (no terminal, no
// signals of this session), its standard streams on /dev/null and none of
// this process's other descriptors. It is not waited for; a thread of this
// process reaps it when it ends, so that it never lingers as a zombie.
std::expected<std::uint32_t, std::error_code> start_detached(const std::filesystem::path& program);

// Sends SIGKILL to the process when it is still a daemon process of this
// user. The signal goes through a descriptor of the process itself, so a
// process id reused meanwhile is never hit. Failures are not reported: an
// ended or refused process counts as done.
void kill_daemon(std::uint32_t pid);

} // namespace activity_store::daemon_control
