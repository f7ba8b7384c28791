/*
 * Stores telemetry file records and lists them by session. Reads and writes use different layouts:
 * reading takes every declared column, while writing leaves out created_at. A new column therefore
 * has to be considered for both.
 */
#include "activity_store/db/telemetry_file_rows.hpp"

#include "activity_store/db/listing.hpp"
#include "activity_store/db/row_rules.hpp"
#include "base/expected.hpp"
#include "base/sqlite/row_mapping.hpp"
#include "session_query.hpp"
#include "write_row.hpp"

#include <fmt/format.h>

namespace activity_store::db {
namespace {

// Built from the record's own declared columns, created_at included, so the SELECT below and its
// row reader agree on order.
constexpr auto telemetry_file_row = base::sqlite::declared_row_layout<TelemetryFileRecord>();
static_assert(telemetry_file_row.covers_every_field());

// The written columns: every one but created_at, which the table's default fills.
constexpr auto written_telemetry_file_row = base::sqlite::row_layout<TelemetryFileRecord>(
    "id", "session_id", "lap", "file_path", "file_size", "sample_count", "start_time", "end_time",
    "start_frame", "end_frame", "source");

} // namespace

StoreResult<TelemetryFileRecord> row_to_telemetry_file(const base::sqlite::Statement& row) {
    return base::sqlite::read_row(row, telemetry_file_row);
}

// The conflict key is the pair of session and lap, not the id: a second record for lap 3 of a
// session meets the existing row even when it brings a new id.
StoreResult<void> upsert_telemetry_file(const ActivityDatabase& database, const TelemetryFileRecord& record) {
    static const std::string sql =
        base::sqlite::upsert_statement("telemetry_files", written_telemetry_file_row.columns,
                                       "session_id, lap", {"id", "session_id", "lap", "source"});
    return write_row(database, sql, written_telemetry_file_row, record);
}

// Files without a lap come first, then laps in rising order, for example NULL, 1, 2. A session
// with no files gives an empty list.
StoreResult<std::vector<TelemetryFileRecord>> get_session_telemetry_files(const ActivityDatabase& database,
                                                                          std::string_view session_id) {
    static const std::string sql =
        fmt::format("SELECT {} FROM telemetry_files WHERE session_id = ?1 ORDER BY lap ASC NULLS FIRST",
                    base::sqlite::column_list(telemetry_file_row.columns));
    // The temporary lock lives until the end of this full expression, so it is held until all rows
    // have been read.
    return session_listing(database.lock(), sql, session_id, row_to_telemetry_file);
}

} // namespace activity_store::db
