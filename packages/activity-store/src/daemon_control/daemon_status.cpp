/*
 * Gathers the daemon's lock state, process id and program path into one status. Each is looked up
 * separately, so they can disagree while a daemon starts or ends.
 */
#include "activity_store/daemon_control/daemon_control.hpp"
#include "base/text.hpp"

namespace activity_store::daemon_control {

std::string path_text(const std::filesystem::path& path) {
    std::string text;
    // A path may hold bytes that are not UTF-8.
    base::text::append_utf8_lossy(text, path.native());
    return text;
}

DaemonStatus daemon_status(const DaemonSearch& search) {
    DaemonStatus status;
    status.running = is_daemon_running();
    status.pid = find_daemon_pid();
    if (auto binary = find_daemon_binary(search))
        status.executable_path = path_text(*binary);
    return status;
}

} // namespace activity_store::daemon_control
