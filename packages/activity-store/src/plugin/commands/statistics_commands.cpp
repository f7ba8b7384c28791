// The database file and its figures: where it is, the counts of one session
// and of the whole store, and the clean-up of old activities.

#include "../../telemetry/command_support.hpp"
#include "activity_store/db/activity_rows.hpp"
#include "activity_store/db/database_stats.hpp"
#include "activity_store/db/default_db_path.hpp"
#include "base/text.hpp"
#include "command_bodies.hpp"

#include <nlohmann/json.hpp>

namespace activity_store::plugin {

using base::json::CommandArgs;
using telemetry::answer_result;

base::CommandResult activity_get_db_path(const CommandArgs&) {
    auto path = db::default_db_path();
    if (!path)
        return base::refuse(path.error().to_string());
    std::string text;
    base::text::append_utf8_lossy(text, path->native());
    return base::answer(text);
}

base::CommandResult activity_get_stats(const StoreAccess& store, const CommandArgs& args) {
    auto session_id = KW_TRY(args.required<std::string>("sessionId"));
    if (!store)
        return base::refuse(store.error());
    return answer_result(db::get_session_stats(store->database, session_id));
}

base::CommandResult activity_get_db_stats(const StoreAccess& store, const CommandArgs&) {
    if (!store)
        return base::refuse(store.error());
    auto stats = db::get_db_stats(store->database);
    if (!stats)
        // A failed count answers SQLite's message alone; the path's errors
        // keep their display text.
        return base::refuse(stats.error().kind() == ActivityStoreError::Kind::Database
                                ? stats.error().detail()
                                : stats.error().to_string());
    return base::answer(*stats);
}

base::CommandResult activity_cleanup(const StoreAccess& store, const CommandArgs& args) {
    auto days = KW_TRY(args.required<std::int32_t>("daysToKeep"));
    if (!store)
        return base::refuse(store.error());
    return answer_result(db::cleanup_activities(store->database, days));
}

} // namespace activity_store::plugin
