#include "desktop/system_open.hpp"

#include "base/log.hpp"
#include "base/text.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <glib.h>
#include <memory>
#include <sys/wait.h>

namespace desktop {

namespace {
inline constinit base::log::Target open_log{"desktop::shell"};
}

// The pattern's own form, without a regular-expression engine: a prefix, a
// word character (\w+ may shrink to one), then at least one character that
// is not a line end (.+).
bool may_open_externally(std::string_view address) {
    auto is_word = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    };
    for (std::string_view prefix : {"mailto:", "tel:", "http://", "https://"}) {
        if (!address.starts_with(prefix) || address.size() < prefix.size() + 2)
            continue;
        char next = address[prefix.size() + 1];
        if (is_word(address[prefix.size()]) && next != '\n' && next != '\r')
            return true;
    }
    return false;
}

namespace {

// One opener being waited for. The child watch owns it: the watch outlives
// the wait (it reaps the opener whenever that ends), the timeout does not.
struct PendingOpen {
    std::string shown_address; // without its query
    std::move_only_function<void(OpenResult)> done;
    guint wait_source = 0;

    void answer(OpenResult result) {
        if (!done)
            return;
        auto deliver = std::move(done);
        done = nullptr;
        deliver(std::move(result));
    }
};

OpenResult outcome(const PendingOpen& pending, int wait_status) {
    if (WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0)
        return {};
    std::string why = WIFEXITED(wait_status)
                          ? fmt::format("xdg-open ended with exit status {}", WEXITSTATUS(wait_status))
                          : fmt::format("xdg-open was ended by signal {}", WTERMSIG(wait_status));
    return std::unexpected(fmt::format("Could not open {}: {}", pending.shown_address, why));
}

void on_opener_ended(GPid pid, gint wait_status, gpointer data) {
    auto* pending = static_cast<PendingOpen*>(data);
    g_spawn_close_pid(pid);
    if (pending->wait_source) {
        g_source_remove(pending->wait_source);
        pending->wait_source = 0;
    }
    if (!pending->done)
        return; // answered when the wait was over
    OpenResult result = outcome(*pending, wait_status);
    if (result)
        open_log.debug("Opened {} with the system's default program", pending->shown_address);
    pending->answer(std::move(result));
}

gboolean on_wait_over(gpointer data) {
    auto* pending = static_cast<PendingOpen*>(data);
    pending->wait_source = 0;
    open_log.debug("Opened {} with the system's default program, which still runs", pending->shown_address);
    pending->answer({});
    return G_SOURCE_REMOVE;
}

void release_pending(gpointer data) {
    std::unique_ptr<PendingOpen> pending(static_cast<PendingOpen*>(data));
    if (pending->wait_source)
        g_source_remove(pending->wait_source);
}

} // namespace

void open_with_system(std::string_view address, std::move_only_function<void(OpenResult)> done,
                      std::chrono::milliseconds wait) {
    if (!may_open_externally(address)) {
        done(std::unexpected(
            fmt::format("Refused to open {}: only http, https, mailto and tel addresses are opened",
                        base::text::quoted(address))));
        return;
    }
    // Addresses can carry one-time tokens in their query; neither the log nor
    // a failure (which the log may show) names it.
    auto pending = std::make_unique<PendingOpen>(
        PendingOpen{base::text::quoted(address.substr(0, address.find('?'))), std::move(done)});
    std::string target(address);
    char program[] = "xdg-open";
    char* argv[] = {program, target.data(), nullptr};
    GError* error = nullptr;
    GPid pid = 0;
    auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                          G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL);
    if (!g_spawn_async(nullptr, argv, nullptr, flags, nullptr, nullptr, &pid, &error)) {
        std::string message = fmt::format("Could not open {}: {}", pending->shown_address, error->message);
        g_error_free(error);
        pending->answer(std::unexpected(message));
        return;
    }
    // The opener's end is its answer, within the wait: a browser that cannot
    // start makes it fail, and a sign-in would otherwise wait for a page that
    // never opened.
    PendingOpen* watched = pending.get();
    watched->wait_source = g_timeout_add(
        static_cast<guint>(std::max<std::chrono::milliseconds::rep>(wait.count(), 0)), on_wait_over, watched);
    g_child_watch_add_full(G_PRIORITY_DEFAULT, pid, on_opener_ended, pending.release(), release_pending);
}

} // namespace desktop
