// The JSON forms of the records as the commands read and write them, and the
// rows that the row mappers refuse.

#include "session_db_fixture.hpp"

namespace kerbwise::database::testing {
namespace {

using nlohmann::json;

// s1 must exist first because the laps and competitors below name it as their session.
class RecordsTest : public SessionDbTest {
  protected:
    void SetUp() override {
        init();
        create_session(session("s1"));
    }
};

// Returns a lap with its required fields alone, so that a case can spoil one field and know which
// one caused the refusal.
json lap(std::string id = "l1") {
    return {{"id", std::move(id)}, {"sessionId", "s1"}, {"lapNumber", 3},
            {"lapTime", 90.5},     {"valid", true},     {"recordedAt", 1000}};
}

// Like lap(), a competitor that is accepted as it stands; the optional bestLapTime is missing and
// added by one test.
json competitor(std::string id = "c1") {
    return {
        {"id", std::move(id)}, {"sessionId", "s1"},   {"driverId", "4711"}, {"driverName", "Max Verstappen"},
        {"carIdx", 4},         {"carName", "BMW M4"}, {"isPlayer", false},  {"lapsCompleted", 3},
        {"recordedAt", 1000}};
}

// Takes the record by value, so the caller's copy stays whole; the key is added if it is missing
// and overwritten otherwise.
json with(json record, const std::string& key, json value) {
    record[key] = std::move(value);
    return record;
}

// Works on a copy as with() does, so one base record serves several cases.
json without(json record, const std::string& key) {
    record.erase(key);
    return record;
}

TEST_F(RecordsTest, InputRulesOfTheRecords) {
    struct Case {
        std::string command;
        std::string key;
        json value;
        std::string reader_message; // after "invalid args `key` for command `command`: "
    };
    json snapshot = {{"id", "t1"},   {"sessionId", "s1"}, {"lapNumber", 1},    {"lapDistance", 1.0},
                     {"speed", 1.0}, {"throttle", 1.0},   {"brake", 0.0},      {"steering", 0.0},
                     {"gear", 3},    {"rpm", 7000.0},     {"tireTemps", "[]"}, {"recordedAt", 1}};
    json event = {
        {"id", "e1"},          {"sessionId", "s1"},     {"lapNumber", 1},        {"trackPct", 0.5},
        {"eventType", "spin"}, {"severity", "warning"}, {"description", "Spin"}, {"contextJson", "{}"},
        {"recordedAt", 1}};
    // Keys are in snake case. id and sim are read, and then trackName is the first field not
    // found, so the message names it although others are missing too.
    json snake = {
        {"id", "x"}, {"sim", "iracing"}, {"track_name", "Spa"}, {"car_name", "GT3"}, {"started_at", 1}};
    // Kinds are strict: 1e3 and 3.0 are refused for integer fields although they are whole, and 1
    // is no boolean. 2147483648 is one above the largest i32. A required field that is null gives
    // a type error, a missing one a missing-field error. A value that is not a record at all is
    // reported with the record's type name.
    const std::vector<Case> cases = {
        {"session_db_create_session", "session", snake, "missing field `trackName`"},
        {"session_db_create_session", "session", with(session("a"), "startedAt", 1e3),
         "invalid type: floating point `1000.0`, expected i64"},
        {"session_db_create_session", "session", with(session("a"), "totalLaps", 2147483648),
         "invalid value: integer `2147483648`, expected i32"},
        {"session_db_create_session", "session", "Spa",
         "invalid type: string \"Spa\", expected struct Session"},
        {"session_db_record_lap", "lap", with(lap(), "valid", 1),
         "invalid type: integer `1`, expected a boolean"},
        {"session_db_record_lap", "lap", with(lap(), "lapNumber", 3.5),
         "invalid type: floating point `3.5`, expected i32"},
        {"session_db_record_lap", "lap", with(lap(), "lapNumber", "3"),
         "invalid type: string \"3\", expected i32"},
        {"session_db_record_lap", "lap", with(lap(), "lapTime", nullptr), "invalid type: null, expected f64"},
        {"session_db_record_telemetry", "snapshot", without(snapshot, "tireTemps"),
         "missing field `tireTemps`"},
        {"session_db_record_telemetry", "snapshot", with(snapshot, "tireTemps", nullptr),
         "invalid type: null, expected a string"},
        {"session_db_save_competitor", "competitor", without(competitor(), "lapsCompleted"),
         "missing field `lapsCompleted`"},
        {"session_db_save_competitor", "competitor", with(competitor(), "carIdx", 3.0),
         "invalid type: floating point `3.0`, expected i32"},
        {"session_db_save_competitor",
         "competitor",
         {{"id", "c"}, {"session_id", "s1"}, {"driver_id", "1"}, {"driver_name", "A"}},
         "missing field `sessionId`"},
        {"session_db_save_activity_event", "event", without(event, "severity"), "missing field `severity`"},
        {"session_db_save_activity_event", "event", without(event, "contextJson"),
         "missing field `contextJson`"},
        {"session_db_save_chat_message",
         "message",
         {{"id", "m"}, {"role", "user"}, {"content", "x"}},
         "missing field `createdAt`"},
        {"session_db_save_standings_snapshot", "snapshot", 7,
         "invalid type: integer `7`, expected struct StandingsSnapshot"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command + " " + c.value.dump());
        // The whole message is compared, prefix and reader's wording, so a change to either shows
        // here.
        EXPECT_EQ(error(c.command, {{c.key, c.value}}),
                  "invalid args `" + c.key + "` for command `" + c.command + "`: " + c.reader_message);
    }
    // None of the refused laps above may have left a row behind.
    EXPECT_EQ(answer("session_db_query", {{"sql", "SELECT COUNT(*) FROM laps"}})["rows"],
              json::parse("[[0]]"));
}

TEST_F(RecordsTest, NumbersAreWrittenInTheFieldsKind) {
    // 90 and 83 are sent as integers into real-valued fields.
    ASSERT_EQ(answer("session_db_record_lap", {{"lap", with(lap(), "lapTime", 90)}}), nullptr);
    ASSERT_EQ(answer("session_db_save_competitor", {{"competitor", with(competitor(), "bestLapTime", 83)}}),
              nullptr);
    EXPECT_EQ(*call("session_db_get_best_laps", {{"trackName", ""}, {"limit", 5}}),
              R"([{"id":"l1","sessionId":"s1","lapNumber":3,"lapTime":90.0,"sectors":null,"valid":true,)"
              R"("fuelUsed":null,"tireWear":null,"recordedAt":1000}])");
    // Compares the text, since as JSON numbers 83 and 83.0 are equal and a missing .0 would go
    // unnoticed.
    EXPECT_EQ(answer("session_db_get_session_competitors", {{"sessionId", "s1"}})[0]["bestLapTime"].dump(),
              "83.0");
}

TEST_F(RecordsTest, ARecordMayComeAsTheArrayOfItsValues) {
    // Values go by position: the 4 in eighth place lands in totalLaps. The braces build an array
    // because the elements are not key and value pairs.
    json as_array = {"s2", "iracing", "Monza", "GT3", "race", 2000, nullptr, 4, nullptr, nullptr, nullptr};
    ASSERT_EQ(answer("session_db_create_session", {{"session", as_array}}), nullptr);
    EXPECT_EQ(answer("session_db_get_session", {{"id", "s2"}})["totalLaps"], 4);
}

// Rows planted with values the commands never write; each list shows which
// survive the row mapper.
TEST_F(RecordsTest, RowsThatDoNotConvertAreLeftOut) {
    // insert follows the clearing of both tables, args go to command, and listed holds the ids
    // that should come back; a bad row is left out without failing the command.
    struct Case {
        std::string name;
        std::string insert;
        std::string command;
        json args;
        std::vector<std::string> listed;
    };
    // Raw inserts skip the record reader, and SQLite's loose column types accept text, blobs or
    // oversized integers where the commands would write none.
    const std::string lap_columns =
        "INSERT INTO laps (id, session_id, lap_number, lap_time, valid, recorded_at) VALUES ";
    const std::string competitor_columns = "INSERT INTO session_competitors (id, session_id, driver_id, "
                                           "driver_name, car_idx, car_name, is_player, "
                                           "laps_completed, safety_rating, recorded_at) VALUES ";
    const json best_laps = {{"trackName", ""}, {"limit", 10}};
    const json competitors = {{"sessionId", "s1"}};
    // Several cases pair a bad row with a good one, to show that the loss stays with the bad row.
    // 4294967296 is 2 to the 32nd and would become 0 if cut to 32 bits. X'41' holds the byte of
    // the letter A, yet a blob is not taken as text. The FF byte drops the row here, whereas
    // session_db_query answers with a replacement character.
    const std::vector<Case> cases = {
        {"valid NULL hides, integer time reads",
         lap_columns + "('null', 's1', 1, 80, NULL, 1), ('int', 's1', 1, 81, 1, 2)",
         "session_db_get_best_laps",
         best_laps,
         {"int"}},
        {"lap time as text",
         lap_columns + "('text', 's1', 1, 'fast', 1, 1), ('real', 's1', 1, 82.5, 1, 2)",
         "session_db_get_best_laps",
         best_laps,
         {"real"}},
        {"lap number beyond i32",
         lap_columns + "('big', 's1', 2147483648, 80, 1, 1), ('ok', 's1', 1, 81, 1, 2)",
         "session_db_get_best_laps",
         best_laps,
         {"ok"}},
        {"car_idx beyond i32 hides that row only",
         competitor_columns + "('wide', 's1', 'd', 'A', 4294967296, 'GT3', 0, 1, NULL, 1), "
                              "('fine', 's1', 'd', 'B', 2, 'GT3', 0, 1, 2.5, 2)",
         "session_db_get_session_competitors",
         competitors,
         {"fine"}},
        {"text in safety_rating",
         competitor_columns + "('sr', 's1', 'd', 'A', 1, 'GT3', 0, 1, 'A 4.99', 1)",
         "session_db_get_session_competitors",
         competitors,
         {}},
        {"is_player NULL",
         competitor_columns + "('np', 's1', 'd', 'A', 1, 'GT3', NULL, 1, NULL, 1)",
         "session_db_get_session_competitors",
         competitors,
         {}},
        {"name that is not UTF-8",
         competitor_columns + "('utf', 's1', 'd', CAST(X'FF' AS TEXT), 1, 'GT3', 0, 1, NULL, 1)",
         "session_db_get_session_competitors",
         competitors,
         {}},
        {"name stored as a blob",
         competitor_columns + "('blob', 's1', 'd', X'41', 1, 'GT3', 0, 1, NULL, 1)",
         "session_db_get_session_competitors",
         competitors,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both tables are emptied first, so rows from an earlier case cannot appear in this one's
        // list.
        raw_sql("DELETE FROM laps; DELETE FROM session_competitors; " + c.insert);
        std::vector<std::string> listed;
        for (const auto& record : answer(c.command, c.args))
            listed.push_back(record["id"]);
        EXPECT_EQ(listed, c.listed);
    }
}

TEST_F(RecordsTest, StoredFlagsOtherThanOneReadAsFalse) {
    raw_sql("INSERT INTO laps (id, session_id, lap_number, lap_time, valid, recorded_at) VALUES ('two', "
            "'s1', 1, 80, 2, 1);"
            "INSERT INTO session_competitors (id, session_id, driver_id, driver_name, car_idx, car_name, "
            "is_player, "
            "laps_completed, recorded_at) VALUES ('p2', 's1', 'd', 'A', 1, 'GT3', 2, 1, 1)");
    // valid = 2 is no valid lap for the best-laps filter, but reads as false wherever it shows.
    EXPECT_EQ(answer("session_db_get_best_laps", {{"trackName", ""}, {"limit", 10}}), json::array());
    // The row is listed, so a flag of 2 converts to false; a NULL flag, as in the test above,
    // drops the row.
    EXPECT_EQ(answer("session_db_get_session_competitors", {{"sessionId", "s1"}})[0]["isPlayer"], false);
}

TEST_F(RecordsTest, NonFiniteStoredRealsAreWrittenAsNull) {
    // SQLite reads 1e999 as infinity, which JSON cannot express.
    raw_sql("INSERT INTO session_competitors (id, session_id, driver_id, driver_name, car_idx, car_name, "
            "is_player, "
            "laps_completed, best_lap_time, recorded_at) VALUES ('inf', 's1', 'd', 'A', 1, 'GT3', 0, 1, "
            "1e999, 1)");
    // The row itself stays in the list, and just this field turns null, unlike the values above
    // that cost the whole row.
    EXPECT_TRUE(
        answer("session_db_get_session_competitors", {{"sessionId", "s1"}})[0]["bestLapTime"].is_null());
}

} // namespace
} // namespace kerbwise::database::testing
