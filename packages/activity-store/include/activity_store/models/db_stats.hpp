#pragma once
// Row counts of the four data tables and the size of the database file.

#include "base/json/fields.hpp"

#include <cstdint>

namespace activity_store {

struct DbStats {
    std::int64_t session_count = 0;
    std::int64_t activity_count = 0;
    std::int64_t lap_count = 0;
    std::int64_t telemetry_count = 0;
    std::int64_t db_size_bytes = 0; // the main file only, not its write-ahead log

    bool operator==(const DbStats&) const = default;
};

constexpr auto record_description(std::type_identity<DbStats>) {
    using base::json::field;
    return base::json::record<DbStats>(
        "DbStats", field<&DbStats::session_count>("sessionCount"),
        field<&DbStats::activity_count>("activityCount"), field<&DbStats::lap_count>("lapCount"),
        field<&DbStats::telemetry_count>("telemetryCount"), field<&DbStats::db_size_bytes>("dbSizeBytes"));
}

} // namespace activity_store
