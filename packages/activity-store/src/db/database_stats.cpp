/*
 * Gathers the row counts of four tables and the size of the database file. The counts come from
 * the open connection under one lock, while the size comes from the file system at the default
 * path.
 */
#include "activity_store/db/database_stats.hpp"

#include "activity_store/db/default_db_path.hpp"
#include "activity_store/db/listing.hpp"
#include "base/expected.hpp"

namespace activity_store::db {
namespace {

StoreResult<std::int64_t> count_rows(const LockedConnection& connection, const char* sql) {
    auto statement = KW_TRY(connection->prepare(sql));
    return std::get<0>(KW_TRY(single_row<std::int64_t>(statement)));
}

} // namespace

StoreResult<DbStats> get_db_stats(const ActivityDatabase& database) {
    auto connection = database.lock();
    DbStats stats;
    stats.session_count = KW_TRY(count_rows(connection, "SELECT COUNT(*) FROM sessions"));
    stats.activity_count = KW_TRY(count_rows(connection, "SELECT COUNT(*) FROM activities"));
    stats.lap_count = KW_TRY(count_rows(connection, "SELECT COUNT(*) FROM lap_times"));
    stats.telemetry_count = KW_TRY(count_rows(connection, "SELECT COUNT(*) FROM telemetry_files"));
    std::filesystem::path path = KW_TRY(default_db_path());
    std::error_code error;
    auto size = std::filesystem::file_size(path, error);
    // A size that can't be read becomes 0, so the counts are still returned. A failed count or a
    // missing default path, by contrast, ends the call with an error.
    stats.db_size_bytes = error ? 0 : static_cast<std::int64_t>(size);
    return stats;
}

} // namespace activity_store::db
