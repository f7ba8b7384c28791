// The page's record types restate the native field lists. This test writes
// each record's JSON fields (key and presence: "required", "optional" that
// is written as null when absent, "omittedWhenAbsent", or
// "defaultWhenAbsent") to the page's fixture, which
// the page's unit test checks its types against; it fails while the
// checked-in fixture differs, after rewriting it, so that the change is
// committed together with the page's types.

#include "activity_store/daemon_control/daemon_status.hpp"
#include "activity_store/models/lap_time.hpp"
#include "activity_store/models/race_activity_record.hpp"
#include "activity_store/models/race_session.hpp"
#include "activity_store/models/telemetry_file_record.hpp"
#include "activity_store/models/telemetry_sample.hpp"
#include "base/json/fields.hpp"
#include "kerbwise/database/read_only_query.hpp"
#include "kerbwise/database/records/activity_event.hpp"
#include "kerbwise/database/records/incident.hpp"
#include "kerbwise/database/records/lap.hpp"
#include "kerbwise/database/records/session.hpp"
#include "kerbwise/database/records/session_competitor.hpp"
#include "kerbwise/database/records/track_stats.hpp"
#include "kerbwise/database/schema_description.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

namespace {

// Turns the compile-time field descriptions of the native records into one JSON text and compares
// it byte for byte with the file at PAGE_RECORD_FIELDS. Each record becomes an object of field key
// to presence word, placed under its name in one of two groups. The objects are ordered, so keys
// keep the order in which they were added and the text stays the same from run to run.
std::string_view presence_name(base::json::Presence presence) {
    switch (presence) {
    case base::json::Presence::Required:
        return "required";
    case base::json::Presence::Optional:
        return "optional";
    case base::json::Presence::DefaultWhenAbsent:
        return "defaultWhenAbsent";
    }
    // Reached only by a value outside the enumerators; it gives the function a result on that path
    // too.
    return "required";
}

template <base::json::Record T>
void add_record(nlohmann::ordered_json& group) {
    constexpr auto description = base::json::description_of<T>();
    nlohmann::ordered_json fields = nlohmann::ordered_json::object();
    description.for_each([&](const auto& field) {
        // The omission flag wins over the presence: a field marked Optional with the flag set is
        // written as "omittedWhenAbsent", not "optional".
        fields[std::string(field.key)] =
            field.omitted_when_absent ? std::string_view("omittedWhenAbsent") : presence_name(field.presence);
    });
    // Assigned by name, so a second record of the same name in one group would replace the first.
    group[std::string(description.name)] = fields;
}

// A record is checked only if it is added here. Moving a call changes the text, and with it the
// fixture, even when no field changed.
std::string native_record_fields() {
    nlohmann::ordered_json activity_store = nlohmann::ordered_json::object();
    add_record<activity_store::RaceSession>(activity_store);
    add_record<activity_store::RaceActivityRecord>(activity_store);
    add_record<activity_store::LapTime>(activity_store);
    add_record<activity_store::TelemetrySample>(activity_store);
    add_record<activity_store::TelemetryFileRecord>(activity_store);
    add_record<activity_store::daemon_control::DaemonStatus>(activity_store);
    nlohmann::ordered_json session_database = nlohmann::ordered_json::object();
    add_record<kerbwise::database::Session>(session_database);
    add_record<kerbwise::database::Lap>(session_database);
    add_record<kerbwise::database::ActivityEvent>(session_database);
    add_record<kerbwise::database::SessionCompetitor>(session_database);
    add_record<kerbwise::database::Incident>(session_database);
    add_record<kerbwise::database::TrackStats>(session_database);
    add_record<kerbwise::database::SchemaColumnInfo>(session_database);
    add_record<kerbwise::database::SchemaTableInfo>(session_database);
    add_record<kerbwise::database::QueryResult>(session_database);
    nlohmann::ordered_json all = {{"activityStore", activity_store}, {"sessionDatabase", session_database}};
    return all.dump(2) + "\n";
}

TEST(PageRecordFields, TheCheckedInFixtureHoldsTheNativeFieldsOfEveryRecord) {
    const std::string expected = native_record_fields();
    std::stringstream checked_in;
    // A missing or empty file puts no characters in the stream, so the text stays empty and counts
    // as different.
    checked_in << std::ifstream(PAGE_RECORD_FIELDS).rdbuf();
    if (checked_in.str() == expected)
        return;
    // The temporary stream closes at the end of this statement, so the new text is in the file
    // before the failure is reported, and the next run compares equal.
    std::ofstream(PAGE_RECORD_FIELDS, std::ios::trunc) << expected;
    ADD_FAILURE() << PAGE_RECORD_FIELDS << " was stale and has been rewritten: check the page's record "
                  << "types against it (npm test) and commit it with them";
}

} // namespace
