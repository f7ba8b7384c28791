// Session records: start (insert or refresh), end, read, the lists newest
// first, and the deletion of a session with everything recorded for it.

#include "../../telemetry/command_support.hpp"
#include "activity_store/db/session_rows.hpp"
#include "activity_store/telemetry/telemetry_manager.hpp"
#include "command_bodies.hpp"

#include <mutex>
#include <nlohmann/json.hpp>

namespace activity_store::plugin {

using base::json::CommandArgs;
using telemetry::answer_result;

base::CommandResult activity_start_session(const StoreAccess& store, const CommandArgs& args) {
    auto session = KW_TRY(args.required<RaceSession>("session"));
    if (!store)
        return base::refuse(store.error());
    // The session keeps the source it was sent with, unlike activities.
    return answer_result(db::upsert_session(store->database, session));
}

base::CommandResult activity_end_session(const StoreAccess& store, const CommandArgs& args) {
    auto session_id = KW_TRY(args.required<std::string>("sessionId"));
    auto ended_at = KW_TRY(args.required<std::string>("endedAt"));
    if (!store)
        return base::refuse(store.error());
    return answer_result(db::end_session(store->database, session_id, ended_at));
}

base::CommandResult activity_get_session(const StoreAccess& store, const CommandArgs& args) {
    auto session_id = KW_TRY(args.required<std::string>("sessionId"));
    if (!store)
        return base::refuse(store.error());
    return answer_result(db::get_session(store->database, session_id));
}

base::CommandResult activity_list_sessions(const StoreAccess& store, const CommandArgs& args) {
    auto limit = KW_TRY(args.required<std::int32_t>("limit"));
    if (!store)
        return base::refuse(store.error());
    return answer_result(db::list_sessions(store->database, limit, 0));
}

base::CommandResult activity_list_sessions_with_counts(const StoreAccess& store, const CommandArgs& args) {
    auto limit = KW_TRY(args.required<std::int32_t>("limit"));
    if (!store)
        return base::refuse(store.error());
    return answer_result(db::list_sessions_with_counts(store->database, limit, 0));
}

namespace {

// The session's telemetry folder goes after its rows, and whatever fails
// here is let go: the rows are what the answer is about. The manager's slot
// is locked only to copy the manager out, never together with the
// connection.
void remove_telemetry_folder(const ActivityStore& store, std::string_view session_id) {
    std::shared_ptr<TelemetryManager> manager;
    {
        std::lock_guard lock(store.telemetry->mutex);
        manager = store.telemetry->manager;
    }
    if (!manager) {
        // One for this removal only; making it creates the telemetry folder.
        auto created = TelemetryManager::create();
        if (!created)
            return;
        manager = std::move(*created);
    }
    // An id that cannot name a folder of its own (NUL included) removes nothing.
    (void)delete_session_telemetry(manager->root(), session_id);
}

} // namespace

base::CommandResult activity_delete_session(const StoreAccess& store, const CommandArgs& args) {
    auto session_id = KW_TRY(args.required<std::string>("sessionId"));
    if (!store)
        return base::refuse(store.error());
    // A failed deletion leaves the folder alone.
    KW_TRY(answer_result(db::delete_session(store->database, session_id)));
    remove_telemetry_folder(*store, session_id);
    return base::answer_null();
}

} // namespace activity_store::plugin
