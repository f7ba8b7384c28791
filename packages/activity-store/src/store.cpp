/*
 * Sits between callers and the row functions of the database: writes get the application's own
 * source stamped on them, and reads get fixed defaults. Whatever source a session or activity
 * arrives with is overwritten, so a caller cannot store rows under another one. Results and errors
 * of the row functions are passed back unchanged.
 */
#include "activity_store/store.hpp"

namespace activity_store {

// The session is taken by value, so the stamp changes this copy and not the caller's object.
StoreResult<void> upsert_session(const db::ActivityDatabase& database, ActivitySource own_source,
                                 RaceSession session) {
    session.source = own_source;
    return db::upsert_session(database, session);
}

StoreResult<void> insert_activity(const db::ActivityDatabase& database, ActivitySource own_source,
                                  RaceActivityRecord record) {
    record.source = own_source;
    return db::insert_activity(database, record);
}

StoreResult<void> upsert_activity(const db::ActivityDatabase& database, ActivitySource own_source,
                                  RaceActivityRecord record) {
    record.source = own_source;
    return db::upsert_activity(database, record);
}

StoreResult<void> insert_activities_batch(const db::ActivityDatabase& database, ActivitySource own_source,
                                          std::vector<RaceActivityRecord> records) {
    // Every record is stamped before the first is written; an empty batch is still handed on.
    for (auto& record : records)
        record.source = own_source;
    return db::insert_activities_batch(database, records);
}

StoreResult<std::vector<RaceActivityRecord>> get_session_activities(const db::ActivityDatabase& database,
                                                                    std::string_view session_id) {
    // Only the session id is set, so the other fields keep the filter's defaults.
    ActivityFilter filter;
    filter.session_id = std::string(session_id);
    return db::query_activities(database, filter);
}

StoreResult<std::vector<RaceSession>> list_sessions(const db::ActivityDatabase& database,
                                                    std::int32_t limit) {
    // The offset is fixed at 0, so the list starts at its first row.
    return db::list_sessions(database, limit, 0);
}

} // namespace activity_store
