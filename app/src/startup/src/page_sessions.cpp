/*
 * Ends the sessions a page left open, first in the session database and then in the activity
 * store. A store that the application does not manage is skipped. end_page_sessions does this on
 * the calling thread, while finish_run hands the work to a thread of its own and waits for a
 * limited time.
 */
#include "activity_store/plugin/page_sessions.hpp"

#include "kerbwise/database/open_sessions.hpp"
#include "kerbwise/log.hpp"
#include "kerbwise/startup.hpp"

#include <future>
#include <thread>

namespace kerbwise {
namespace {

void end_session_database_sessions(database::DatabaseSlot& slot) {
    auto now_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count();
    // A failure is logged and not passed on, so the activity store still gets its turn. Zero ended
    // sessions leave no log line.
    auto ended = database::end_open_sessions(slot, now_ms);
    if (!ended)
        shell_log.error("Failed to end the page's sessions in the session database: {}", ended.error());
    else if (*ended > 0)
        shell_log.info("Ended {} session(s) of the page in the session database", *ended);
}

} // namespace

void end_page_sessions(desktop::App& app) {
    if (auto slot = app.state<database::DatabaseSlot>())
        end_session_database_sessions(*slot);
    if (auto store = app.state<activity_store::plugin::ActivityStoreState>())
        activity_store::plugin::end_page_sessions(*store);
}

void finish_run(desktop::App& app, std::chrono::milliseconds limit) {
    auto slot = app.state<database::DatabaseSlot>();
    auto store = app.state<activity_store::plugin::ActivityStoreState>();
    // A database another program holds locked must not keep the program
    // from ending: past the limit it ends all the same, the work undone.
    std::packaged_task<void()> work([slot, store] {
        if (slot)
            end_session_database_sessions(*slot);
        if (store)
            activity_store::plugin::finish_run(*store);
    });
    auto done = work.get_future();
    // Detached because a join would wait past the limit. The future of a packaged_task, unlike one
    // from std::async, does not block when it is destroyed, so this function can return while the
    // work still runs.
    std::thread(std::move(work)).detach();
    if (done.wait_for(limit) != std::future_status::ready)
        shell_log.warn("The page's sessions and the detector role were not released within {} ms",
                       limit.count());
}

} // namespace kerbwise
