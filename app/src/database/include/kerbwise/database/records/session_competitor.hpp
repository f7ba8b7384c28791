/*
 * Carries one driver's identity, standing and ratings at one moment between JSON and a table row.
 * Identity fields are repeated in each row, so a row can be read without joining another, and a
 * driver's progress comes from comparing rows with the same session and driver by their recording
 * time. Details that may be absent are optional; the rest are plain values.
 */
#pragma once
// One driver of one session at one moment (table session_competitors). The
// page saves the whole field at each update, so the rows form a time series.

#include "base/json/fields.hpp"
#include "kerbwise/database/row_rules.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace kerbwise::database {

struct SessionCompetitor {
    std::string id;
    std::string session_id;
    // Together with session_id this links the samples of one driver; id names the single row.
    std::string driver_id;
    std::string driver_name;
    // The default 0 looks the same as a real index 0, so it cannot serve as a sign that no car was
    // set.
    std::int32_t car_idx = 0;
    std::string car_name;
    std::optional<std::string> car_class;
    std::optional<std::string> car_number;
    std::optional<std::string> team_name;
    std::optional<std::string> country;
    // Any stored integer other than 1 reads back as false.
    bool is_player = false; // stored as 1 or 0
    // An absent position stays empty here and in class_position, so code that sorts by either must
    // handle the empty case.
    std::optional<std::int32_t> final_position;
    std::optional<std::int32_t> class_position;
    std::optional<double> best_lap_time; // seconds
    std::optional<double> last_lap_time;
    std::int32_t laps_completed = 0;
    std::optional<std::int32_t> incidents;
    std::optional<std::int32_t> irating;
    std::optional<double> safety_rating;
    std::optional<std::string> license_level;
    std::int64_t recorded_at = 0; // ms since the epoch
};

constexpr auto record_description(std::type_identity<SessionCompetitor>) {
    using base::json::field;
    using C = SessionCompetitor;
    // Key and column are given separately because their spelling differs: carIdx in JSON is
    // car_idx in the table. Renaming a member leaves both unchanged.
    return base::json::record<C>(
        "SessionCompetitor", field<&C::id>("id").column("id"),
        field<&C::session_id>("sessionId").column("session_id"),
        field<&C::driver_id>("driverId").column("driver_id"),
        field<&C::driver_name>("driverName").column("driver_name"),
        field<&C::car_idx>("carIdx").column("car_idx"), field<&C::car_name>("carName").column("car_name"),
        field<&C::car_class>("carClass").column("car_class"),
        field<&C::car_number>("carNumber").column("car_number"),
        field<&C::team_name>("teamName").column("team_name"), field<&C::country>("country").column("country"),
        field<&C::is_player>("isPlayer").column("is_player"),
        field<&C::final_position>("finalPosition").column("final_position"),
        field<&C::class_position>("classPosition").column("class_position"),
        field<&C::best_lap_time>("bestLapTime").column("best_lap_time"),
        field<&C::last_lap_time>("lastLapTime").column("last_lap_time"),
        field<&C::laps_completed>("lapsCompleted").column("laps_completed"),
        field<&C::incidents>("incidents").column("incidents"),
        field<&C::irating>("irating").column("irating"),
        field<&C::safety_rating>("safetyRating").column("safety_rating"),
        field<&C::license_level>("licenseLevel").column("license_level"),
        field<&C::recorded_at>("recordedAt").column("recorded_at"));
}

// Sets the flag rule that is_player depends on.
constexpr base::sqlite::RowRules row_rules(std::type_identity<SessionCompetitor>) {
    return session_db_rows;
}

} // namespace kerbwise::database
