/*
 * Keeps one running instance per application identifier by means of a file lock. The start that
 * gets the lock keeps it and listens on a socket beside it; a later start sends its arguments and
 * working directory there and ends.
 */
#include "desktop/plugins/single_instance_plugin.hpp"

#include "base/log.hpp"
#include "desktop/app.hpp"
#include "desktop/plugins/deep_link_plugin.hpp"

#include <fmt/format.h>

namespace desktop {

namespace {
inline constinit base::log::Target instance_log{"desktop::single_instance"};
// A running instance answers at once unless its loop is stuck; the second
// start then says so instead of waiting for ever.
constexpr std::chrono::seconds handover_timeout{5};

std::string lock_failure(const std::filesystem::path& file, const platform::FileLock::Error& error) {
    const char* step = error.refusal == platform::FileLock::Refusal::CannotOpen ? "open" : "lock";
    return fmt::format("cannot {} {}: {}", step, file.string(), error.code.message());
}
} // namespace

std::expected<void, std::string> SingleInstancePlugin::setup(App& app) {
    auto dir = single_instance_dir(app.context().config.identifier);
    if (!dir)
        return std::unexpected(dir.error());
    auto lock_file = *dir / "instance.lock";
    auto lock = platform::FileLock::try_acquire(lock_file);
    // A lock held elsewhere is the expected sign of a running instance; other refusals fail the
    // setup.
    if (!lock && lock.error().refusal != platform::FileLock::Refusal::HeldElsewhere)
        return std::unexpected(lock_failure(lock_file, lock.error()));
    if (!lock) {
        Handover handover{app.options().argv, app.options().working_directory};
        if (auto handed = hand_over(*dir / "instance.sock", handover, handover_timeout); !handed)
            return std::unexpected(handed.error());
        instance_log.debug("Handed the start over to the running instance");
        // Exit code 0, since handing over counts as a successful start. m_lock and m_server stay
        // empty in this process.
        app.end_start(0);
        return {};
    }
    m_lock = std::move(*lock);
    auto server = HandoverServer::start(*dir / "instance.sock", [this, &app](Handover handover) {
        // Deep links are handled first, then the application's own callback, if one is set.
        if (auto* deep_link = app.plugin_of_type<DeepLinkPlugin>())
            deep_link->second_start(app, handover.argv);
        if (m_callback)
            m_callback(app, handover.argv, handover.cwd);
    });
    if (!server)
        return std::unexpected(server.error());
    m_server = std::move(*server);
    return {};
}

void SingleInstancePlugin::shutdown(App&) {
    // The server stops before the lock is released, so a new start that gets the lock does not
    // meet this server still on the socket.
    m_server.reset();
    m_lock.reset();
}

} // namespace desktop
