// Laps: one row per session and lap number, the session's laps, and its lap
// statistics.

#include "../../telemetry/command_support.hpp"
#include "activity_store/db/lap_rows.hpp"
#include "command_bodies.hpp"

#include <nlohmann/json.hpp>

namespace activity_store::plugin {

using base::json::CommandArgs;
using telemetry::answer_result;

// Both the lap and the store can be bad, and the lap is judged first: KW_TRY leaves with the
// argument error before the store is looked at.
base::CommandResult activity_record_lap(const StoreAccess& store, const CommandArgs& args) {
    auto lap = KW_TRY(args.required<LapTime>("lap"));
    // The store may be dereferenced only after this check; without one, the text saying why goes
    // to the page unchanged.
    if (!store)
        return base::refuse(store.error());
    return answer_result(db::upsert_lap(store->database, lap));
}

base::CommandResult activity_get_laps(const StoreAccess& store, const CommandArgs& args) {
    auto session_id = KW_TRY(args.required<std::string>("sessionId"));
    if (!store)
        return base::refuse(store.error());
    return answer_result(db::get_laps(store->database, session_id));
}

// The id is passed on as it came, with no check here that such a session exists.
base::CommandResult activity_get_lap_stats(const StoreAccess& store, const CommandArgs& args) {
    auto session_id = KW_TRY(args.required<std::string>("sessionId"));
    if (!store)
        return base::refuse(store.error());
    return answer_result(db::get_lap_stats(store->database, session_id));
}

} // namespace activity_store::plugin
