// Activity records: the plain insert, the batch, the insert with merge, and
// the two readers. Every record written carries the application's own
// source, whatever the caller sent.

#include "../../telemetry/command_support.hpp"
#include "activity_store/db/activity_rows.hpp"
#include "activity_store/store.hpp"
#include "command_bodies.hpp"

#include <nlohmann/json.hpp>
#include <vector>

namespace activity_store::plugin {

using base::json::CommandArgs;
using telemetry::answer_result;

// The argument is read before the store is tested, so a bad argument is reported even when there
// is no store. The other commands here keep the same order.
base::CommandResult activity_add(const StoreAccess& store, const CommandArgs& args) {
    auto record = KW_TRY(args.required<RaceActivityRecord>("activity"));
    if (!store)
        return base::refuse(store.error());
    return answer_result(insert_activity(store->database, store->source, std::move(record)));
}

// The whole list is converted before the insert is called, so a list that cannot be read leaves
// the database untouched.
base::CommandResult activity_add_batch(const StoreAccess& store, const CommandArgs& args) {
    auto records = KW_TRY(args.required<std::vector<RaceActivityRecord>>("activities"));
    if (!store)
        return base::refuse(store.error());
    return answer_result(insert_activities_batch(store->database, store->source, std::move(records)));
}

// Takes the same argument as activity_add and differs only in the store function it calls.
base::CommandResult activity_upsert(const StoreAccess& store, const CommandArgs& args) {
    auto record = KW_TRY(args.required<RaceActivityRecord>("activity"));
    if (!store)
        return base::refuse(store.error());
    return answer_result(upsert_activity(store->database, store->source, std::move(record)));
}

// The store's source is not passed on, unlike in the three writing commands, so the filter alone
// says which records are wanted.
base::CommandResult activity_query(const StoreAccess& store, const CommandArgs& args) {
    auto filter = KW_TRY(args.required<ActivityFilter>("filter"));
    if (!store)
        return base::refuse(store.error());
    return answer_result(db::query_activities(store->database, filter));
}

// Here too no source is passed: the session's id is the only condition handed to the store.
base::CommandResult activity_get_session_activities(const StoreAccess& store, const CommandArgs& args) {
    auto session_id = KW_TRY(args.required<std::string>("sessionId"));
    if (!store)
        return base::refuse(store.error());
    return answer_result(get_session_activities(store->database, session_id));
}

} // namespace activity_store::plugin
