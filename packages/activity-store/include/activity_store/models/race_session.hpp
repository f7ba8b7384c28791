/*
 * Holds the session row that laps, activities and telemetry files refer to by session_id, and
 * describes it for JSON and the database in one field list. SessionWithCount embeds it and writes
 * these fifteen keys flat before its own, so a key added here also appears there and must not be
 * called "activityCount".
 */
#pragma once
// One driving session: which simulator, track and car, what kind of session,
// when it started and ended, and which application recorded it. One row of
// `sessions`.

#include "activity_store/db/row_rules.hpp"
#include "activity_store/models/activity_source.hpp"
#include "activity_store/models/sim_kind.hpp"
#include "base/json/fields.hpp"

#include <optional>
#include <string>

namespace activity_store {

struct RaceSession {
    std::string id;
    SimKind sim = SimKind::IRacing;
    std::string track_name;
    std::optional<std::string> track_config;
    std::optional<std::string> track_display_name;
    std::optional<std::string> track_config_display_name;
    std::optional<double> track_length; // metres
    std::string session_type;           // free text: practice, qualify, race, …
    std::optional<std::string> car_name;
    std::optional<std::string> car_class;
    std::optional<std::string> series_name;
    // Text order matches time order only when all writers use one format and offset: on the same
    // day "10:00+02:00" sorts after "09:00Z" although it is the earlier instant.
    std::string started_at; // stored, ordered and returned as the writer's text
    std::optional<std::string> ended_at;
    // Decides which program may close the session: end_open_sessions touches only sessions of its
    // store's own source, so a wrong value here leaves the session to another program or to none.
    ActivitySource source = ActivitySource::Import;
    std::optional<std::string> metadata; // opaque JSON text

    bool operator==(const RaceSession&) const = default;
};

constexpr auto record_description(std::type_identity<RaceSession>) {
    using base::json::field;
    using S = RaceSession;
    // Only "sim" is marked DefaultWhenAbsent, so JSON without it reads as IRacing. "source" has an
    // initialiser too but no such mark.
    return base::json::record<S>(
        "RaceSession", field<&S::id>("id").column("id"),
        field<&S::sim>("sim", base::json::Presence::DefaultWhenAbsent).column("sim"),
        field<&S::track_name>("trackName").column("track_name"),
        field<&S::track_config>("trackConfig").column("track_config"),
        field<&S::track_display_name>("trackDisplayName").column("track_display_name"),
        field<&S::track_config_display_name>("trackConfigDisplayName").column("track_config_display_name"),
        field<&S::track_length>("trackLength").column("track_length"),
        field<&S::session_type>("sessionType").column("session_type"),
        field<&S::car_name>("carName").column("car_name"),
        field<&S::car_class>("carClass").column("car_class"),
        field<&S::series_name>("seriesName").column("series_name"),
        field<&S::started_at>("startedAt").column("started_at"),
        field<&S::ended_at>("endedAt").column("ended_at"), field<&S::source>("source").column("source"),
        field<&S::metadata>("metadata").column("metadata"));
}

constexpr base::sqlite::RowRules row_rules(std::type_identity<RaceSession>) {
    return db::store_rows;
}

} // namespace activity_store
