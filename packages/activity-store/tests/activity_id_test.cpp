// Content-derived ids and the records the detector hands to the store. The
// expected ids were computed once with an independent SHA-256 (`printf '%s'
// KEY | sha256sum`, first eight hex digits) and are kept as constants.

#include "activity_store/detector/activity_detector.hpp"
#include "activity_store/detector/activity_id.hpp"
#include "activity_store/store.hpp"
#include "base/json/write.hpp"
#include "base/time.hpp"
#include "db_fixture.hpp"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace activity_store;
using namespace activity_store::detector;

struct IdCase {
    std::string session_id;
    ActivityCategory category;
    std::string activity_type;
    double session_time;
    std::int32_t lap;
    std::string key;
    std::string id;
};

TEST(ActivityId, KeyAndIdFromTheContent) {
    const std::vector<IdCase> cases = {
        // Both round to 100.0: one id. The key writes the whole number plainly.
        {"sess_1", ActivityCategory::Flag, "yellow_flag", 100.02, 4, "sess_1:flag:yellow_flag:100:4",
         "act_aaf5f644_100.0"},
        {"sess_1", ActivityCategory::Flag, "yellow_flag", 99.96, 4, "sess_1:flag:yellow_flag:100:4",
         "act_aaf5f644_100.0"},
        {"sess_1", ActivityCategory::Flag, "yellow_flag", 0.0, 0, "sess_1:flag:yellow_flag:0:0",
         "act_ae91a6b4_0.0"},
        // 834.5 tenths exactly, rounded away from zero.
        {"sess_1", ActivityCategory::Incident, "minor_incident", 83.45, 3,
         "sess_1:incident:minor_incident:83.5:3", "act_7ed1e5c6_83.5"},
        {"sess_1", ActivityCategory::Incident, "spin", 0.25, 1, "sess_1:incident:spin:0.3:1",
         "act_5ec3674e_0.3"},
        {"sess_1", ActivityCategory::Lap, "lap_pb", 89.96, 2, "sess_1:lap:lap_pb:90:2", "act_d3d0cebf_90.0"},
        // Digests that begin 00 0f and 00 00: the hex part has no leading zeros.
        {"sess_49123", ActivityCategory::Pit, "pit_entry", 412.66, 9, "sess_49123:pit:pit_entry:412.7:9",
         "act_fe956_412.7"},
        {"sess_87310", ActivityCategory::Position, "overtake", 7.0, 2, "sess_87310:position:overtake:7:2",
         "act_b39a_7.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(activity_key(c.session_id, c.category, c.activity_type, c.session_time, c.lap), c.key);
        EXPECT_EQ(activity_id(c.session_id, c.category, c.activity_type, c.session_time, c.lap), c.id);
    }
    // Another session, lap or type is another key.
    EXPECT_NE(activity_id("sess_2", ActivityCategory::Flag, "yellow_flag", 100.0, 4), "act_aaf5f644_100.0");
    EXPECT_NE(activity_id("sess_1", ActivityCategory::Flag, "yellow_flag", 100.0, 5), "act_aaf5f644_100.0");
    EXPECT_NE(activity_id("sess_1", ActivityCategory::Flag, "green_flag", 100.0, 4), "act_aaf5f644_100.0");
}

DetectedActivity yellow_flag_at(double session_time) {
    return DetectedActivity{
        "yellow_flag",         "Yellow flag displayed", nlohmann::json::object(), session_time, 4, 2,
        ActivityCategory::Flag};
}

TEST(ActivityRecord, CarriesTheActivityTheSourceAndTheUnroundedTime) {
    ActivityDetector detector(ActivitySource::Skimla);
    RaceActivityRecord record = detector.to_record(yellow_flag_at(100.02), "sess_1", 1781553472123);
    EXPECT_EQ(
        base::json::to_json(record),
        R"({"id":"act_aaf5f644_100.0","sessionId":"sess_1","category":"flag","activityType":"yellow_flag",)"
        R"("timestamp":1781553472123,"sessionTime":100.02,"lap":4,"trackPosition":null,"replayFrame":null,)"
        R"("description":"Yellow flag displayed","importance":2,"involvesPlayer":true,"source":"skimla",)"
        R"("data":"{}"})");

    // Data keys in byte order, whole doubles with ".0", floats widened.
    DetectedActivity incident{
        "contact",
        "+2x incident (total: 2x)",
        {{"totalIncidents", 2}, {"trackPct", 0.1f}, {"incidentDelta", 2}, {"speedKph", 92.0}},
        12.0,
        1,
        1,
        ActivityCategory::Incident};
    EXPECT_EQ(detector.to_record(incident, "s").data,
              R"({"incidentDelta":2,"speedKph":92.0,"totalIncidents":2,"trackPct":0.10000000149011612})");

    // Without a time given, the record is stamped now; the id stays.
    std::int64_t before = base::time::unix_millis();
    RaceActivityRecord now = detector.to_record(yellow_flag_at(100.02), "sess_1");
    EXPECT_GE(now.timestamp, before);
    EXPECT_LE(now.timestamp, base::time::unix_millis());
    EXPECT_EQ(now.id, record.id);
    EXPECT_EQ(ActivityDetector(ActivitySource::Import).to_record(yellow_flag_at(1.0), "s").source,
              ActivitySource::Import);
}

using DetectedActivityStore = activity_store::testing::StoreTest;

// A yellow flag seen at 99.96 s and again at 100.02 s of the same lap is one
// activity in the store.
TEST_F(DetectedActivityStore, TheSameActivitySeenTwiceMergesIntoOneRow) {
    ASSERT_TRUE(upsert_session(db(), ActivitySource::Skimla, activity_store::testing::session("sess_1")));
    ActivityDetector detector(ActivitySource::Skimla);
    sim_bridge::SimTelemetry telemetry;
    telemetry.lap = 4;
    std::vector<RaceActivityRecord> records;
    for (auto [session_time, yellow] :
         {std::pair{99.9, false}, {99.96, true}, {100.0, false}, {100.02, true}}) {
        telemetry.session_time = session_time;
        telemetry.yellow = yellow;
        for (auto& activity : detector.process(telemetry, nullptr, nullptr))
            records.push_back(detector.to_record(std::move(activity), "sess_1"));
    }
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].id, "act_aaf5f644_100.0");
    EXPECT_EQ(records[2].id, records[0].id);
    for (const auto& record : records)
        ASSERT_TRUE(upsert_activity(db(), detector.source(), record));

    auto stored = activity_store::testing::ok(get_session_activities(db(), "sess_1"));
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].activity_type, "yellow_flag");
    EXPECT_EQ(stored[0].session_time, 99.96); // the row of the first sighting, merged into
    EXPECT_EQ(stored[1].activity_type, "green_flag");
}

} // namespace
