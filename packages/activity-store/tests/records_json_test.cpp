// The records' JSON forms: byte-exact writing, and reading with the reader's
// exact messages from JSON text (the pipe) and from parsed values (commands).

#include "activity_store/models/activity_filter.hpp"
#include "activity_store/models/db_stats.hpp"
#include "activity_store/models/lap_stats.hpp"
#include "activity_store/models/lap_time.hpp"
#include "activity_store/models/race_activity_record.hpp"
#include "activity_store/models/race_session.hpp"
#include "activity_store/models/session_stats.hpp"
#include "activity_store/models/session_with_count.hpp"
#include "activity_store/models/telemetry_file_record.hpp"
#include "base/json/command_args.hpp"
#include "base/json/read.hpp"
#include "base/json/write.hpp"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>

namespace {

using namespace activity_store;
using base::json::to_json;

// Pins the JSON form of the stored records in both directions. Writing is compared with complete
// golden texts, so key order, nulls and number formatting all count. Reading goes through
// from_text for JSON text and from_value for parsed values, and the refusal tests hold both to
// exact messages. Those tests start from a written record, spoil it with edited or as_array, and
// pass the results to expect_messages. The last test covers read_command_arg, which puts the
// argument and command names in front of the reader's message.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Every optional member is set, so the golden text shows each key with a value. The simulator
// differs from the one the reader falls back to, which lets a test tell a value that was read from
// the default. The metadata is a string that happens to hold JSON, so its quotes are escaped on
// writing.
RaceSession full_session() {
    return RaceSession{"sess_1",
                       SimKind::LeMansUltimate,
                       "spa",
                       "gp",
                       "Spa-Francorchamps",
                       "Grand Prix",
                       7004.0,
                       "race",
                       "Porsche 963",
                       "GTP",
                       "IMSA",
                       "2026-12-15T20:57:52+00:00",
                       "2026-12-15T21:40:00+00:00",
                       ActivitySource::Skimla,
                       R"({"weather":"dry"})"};
}

// Track position and replay frame are left empty, so this record also covers optional members
// written as null and read back as empty.
RaceActivityRecord activity() {
    return RaceActivityRecord{"act_1",
                              "sess_1",
                              "incident",
                              "off_track",
                              1781553472000,
                              123.5,
                              3,
                              std::nullopt,
                              std::nullopt,
                              "Off track",
                              2,
                              true,
                              ActivitySource::Kerbwise,
                              R"({"x":1})"};
}

// Mixes set and empty optional members. is_out_lap and incident_count hold the same values, false
// and 0, that the reader supplies when their keys are absent.
LapTime lap() {
    return LapTime{"lap_1",
                   "sess_1",
                   5,
                   90.8,
                   30.0,
                   std::nullopt,
                   30.5,
                   true,
                   3,
                   std::nullopt,
                   12.25,
                   "soft",
                   false,
                   false,
                   0,
                   std::nullopt,
                   100,
                   std::nullopt,
                   "2026-12-15T20:57:52.120Z",
                   std::nullopt};
}

TEST(RecordJson, WritesGoldenTexts) {
    // The `{}` members are empty optionals; they must appear as null and not be left out of the
    // text.
    RaceSession bare{
        "sess_1", SimKind::IRacing,       "spa", {}, {}, {}, {}, "race", {}, {}, {}, "2026-12-15T20:57:52Z",
        {},       ActivitySource::Import, {}};
    RaceSession whole_length = bare;
    // A whole number in a floating-point member has to keep its fraction in the text: 7 becomes
    // "7.0".
    whole_length.track_length = 7;
    RaceActivityRecord nan_time = activity();
    // JSON has no NaN, so the writer puts null. That makes this a one-way form: the reader refuses
    // a null `sessionTime`, as the refusal tests show.
    nan_time.session_time = nan;
    TelemetryFileRecord file{"tf_1",
                             "sess_1",
                             std::nullopt,
                             "sess_1/extended.bin",
                             4096,
                             18000,
                             0.5,
                             600,
                             100,
                             std::nullopt,
                             ActivitySource::Kerbwise,
                             "2026-12-15T20:57:52Z"};
    // The category counts are pairs, written as two-element arrays in their given order and not as
    // an object; the empty list by source becomes [].
    SessionStats stats{"sess_1", 15, {{"incident", 3}, {"lap", 12}}, {}, 7, 3, 0};
    // The last value, the square root of 2/3, is the population standard deviation of laps such as
    // 90, 91 and 92 around their mean 91: (1 + 0 + 1) / 3 under the root. It also checks that a
    // long fraction is written in full.
    LapStats lap_stats{"sess_1",          3, 3, 90.0, 1, 91.0, 30.0, std::nullopt, 30.5, std::nullopt,
                       std::sqrt(2.0 / 3)};

    const std::string bare_golden =
        R"({"id":"sess_1","sim":"i_racing","trackName":"spa","trackConfig":null,"trackDisplayName":null,)"
        R"("trackConfigDisplayName":null,"trackLength":null,"sessionType":"race","carName":null,"carClass":null,)"
        R"("seriesName":null,"startedAt":"2026-12-15T20:57:52Z","endedAt":null,"source":"import","metadata":null})";
    std::string whole_length_golden = bare_golden;
    // The search finds the null directly before `sessionType`, which is the track length, and the
    // 4 replaces just the word null. The text from there on stays as it was.
    whole_length_golden.replace(whole_length_golden.find("null,\"sessionType"), 4, "7.0");

    struct Case {
        std::string written;
        std::string golden;
    };
    // For a session with its count, the expected text is the plain session without its closing
    // brace, followed by the count and a new brace. The count is thus a further key of the same
    // object, not a wrapper around it.
    const std::vector<Case> cases = {
        {to_json(bare), bare_golden},
        {to_json(whole_length), whole_length_golden},
        {to_json(full_session()),
         R"({"id":"sess_1","sim":"le_mans_ultimate","trackName":"spa","trackConfig":"gp",)"
         R"("trackDisplayName":"Spa-Francorchamps","trackConfigDisplayName":"Grand Prix","trackLength":7004.0,)"
         R"("sessionType":"race","carName":"Porsche 963","carClass":"GTP","seriesName":"IMSA",)"
         R"("startedAt":"2026-12-15T20:57:52+00:00","endedAt":"2026-12-15T21:40:00+00:00","source":"skimla",)"
         R"("metadata":"{\"weather\":\"dry\"}"})"},
        {to_json(std::vector<RaceActivityRecord>{nan_time}),
         R"([{"id":"act_1","sessionId":"sess_1","category":"incident","activityType":"off_track",)"
         R"("timestamp":1781553472000,"sessionTime":null,"lap":3,"trackPosition":null,"replayFrame":null,)"
         R"("description":"Off track","importance":2,"involvesPlayer":true,"source":"kerbwise","data":"{\"x\":1}"}])"},
        {to_json(std::vector<RaceActivityRecord>{}), "[]"},
        {to_json(lap()),
         R"({"id":"lap_1","sessionId":"sess_1","lapNumber":5,"lapTime":90.8,"sector1":30.0,"sector2":null,)"
         R"("sector3":30.5,"isValid":true,"position":3,"classPosition":null,"fuelAtStart":12.25,)"
         R"("tireCompound":"soft","pitted":false,"isOutLap":false,"incidentCount":0,"flags":null,)"
         R"("replayFrameStart":100,"replayFrameEnd":null,"completedAt":"2026-12-15T20:57:52.120Z","metadata":null})"},
        {to_json(file),
         R"({"id":"tf_1","sessionId":"sess_1","lap":null,"filePath":"sess_1/extended.bin","fileSize":4096,)"
         R"("sampleCount":18000,"startTime":0.5,"endTime":600.0,"startFrame":100,"endFrame":null,)"
         R"("source":"kerbwise","createdAt":"2026-12-15T20:57:52Z"})"},
        {to_json(std::optional<TelemetryFileRecord>()), "null"},
        {to_json(stats),
         R"({"sessionId":"sess_1","totalActivities":15,"activitiesByCategory":[["incident",3],["lap",12]],)"
         R"("activitiesBySource":[],"totalLaps":7,"incidents":3,"positionChanges":0})"},
        {to_json(std::vector<SessionWithCount>{{bare, 4}}),
         "[" + bare_golden.substr(0, bare_golden.size() - 1) + R"(,"activityCount":4}])"},
        {to_json(lap_stats),
         R"({"sessionId":"sess_1","totalLaps":3,"validLaps":3,"bestLapTime":90.0,"bestLapNumber":1,)"
         R"("averageLapTime":91.0,"bestSector1":30.0,"bestSector2":null,"bestSector3":30.5,)"
         R"("theoreticalBest":null,"consistency":0.816496580927726})"},
        {to_json(DbStats{1, 2, 3, 4, 5}),
         R"({"sessionCount":1,"activityCount":2,"lapCount":3,"telemetryCount":4,"dbSizeBytes":5})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.written, c.golden);
}

// What is written reads back as the same record, from both sources.
TEST(RecordJson, WrittenRecordsReadBack) {
    // Generic, so one body serves every record type; decay_t strips the const and reference from
    // the parameter to name the type to read. A failing ASSERT leaves only the lambda, so the
    // records after it are still tried.
    auto both = [](const auto& record) {
        using T = std::decay_t<decltype(record)>;
        std::string text = to_json(record);
        auto from_text = base::json::from_text<T>(text);
        auto from_value = base::json::from_value<T>(nlohmann::json::parse(text));
        ASSERT_TRUE(from_text) << from_text.error().text();
        ASSERT_TRUE(from_value) << from_value.error().text();
        // Compares whole records. NaN is not equal to itself, so a record holding one could not
        // pass here.
        EXPECT_EQ(*from_text, record);
        EXPECT_EQ(*from_value, record);
    };
    both(full_session());
    both(activity());
    both(lap());
    // The filter carries an element with a quote, which must survive escaping, an empty list, a
    // negative number and a zero.
    both(ActivityFilter{"sess_1", SimKind::Other, std::vector<std::string>{"incident", "a\"b"},
                        std::vector<std::string>{}, 1, true, ActivitySource::Brastow, -1, 2, 0.5, 10.0, 5,
                        0});
}

// A JSON text with one member set to `value` (JSON text) or, for an empty value, taken out.
std::string edited(const std::string& text, const std::string& key, const std::string& value) {
    // The ordered variant keeps the keys in the order they were written, where plain
    // nlohmann::json would sort them.
    auto object = nlohmann::ordered_json::parse(text);
    // No JSON text is empty, so the empty string is free to mean removal. An empty JSON string
    // would have to be passed as two quote characters. A key that is not there yet is added at the
    // end.
    if (value.empty())
        object.erase(key);
    else
        object[key] = nlohmann::ordered_json::parse(value);
    return object.dump();
}

// An array holding the record's values in declaration order, cut or extended to `length`.
std::string as_array(const std::string& text, std::size_t length) {
    // The order of the keys decides the position of the values, so parsing must keep it; sorted
    // keys would put the values in the wrong places.
    auto object = nlohmann::ordered_json::parse(text);
    auto array = nlohmann::ordered_json::array();
    for (auto& [key, value] : object.items())
        array.push_back(value);
    // The resize works on the underlying vector. A smaller length drops values from the end, and a
    // larger one repeats the last value: 16 for a session of 15 members gives its metadata twice.
    array.get_ref<nlohmann::ordered_json::array_t&>().resize(length, array.back());
    return array.dump();
}

struct Case {
    std::string input;
    std::string message;           // "ok", or both sources' message
    std::string text_message = {}; // the text reader's, where it differs
};

// Runs each input through both readers. The value reader gets what nlohmann::json has parsed, so
// inputs must be well-formed JSON; the text reader gets the characters themselves. Only the
// error's `message` is compared, and a successful read counts as "ok".
template <class T>
void expect_messages(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        // Adds the input to any failure below, since the loop would otherwise not tell which case
        // it was.
        SCOPED_TRACE(c.input);
        auto value = base::json::from_value<T>(nlohmann::json::parse(c.input));
        EXPECT_EQ(value ? "ok" : value.error().message, c.message);
        auto text = base::json::from_text<T>(c.input);
        // An empty text_message stands for "same as the other reader", so a case names a second
        // message only where the two differ.
        EXPECT_EQ(text ? "ok" : text.error().message, c.text_message.empty() ? c.message : c.text_message);
    }
}

// The names stand in the order in which the message lists them, so a new or moved name changes
// every expected text built from this.
const std::string sim_ids = "`i_racing`, `le_mans_ultimate`, `assetto_corsa_competizione`, `assetto_corsa`, "
                            "`r_factor2`, `automobilista2`, `dirt_rally_2`, `race_room`, `other`";
const std::string source_ids = "`skimla`, `kerbwise`, `brastow`, `import`";

TEST(RecordJson, RaceSessionRefusals) {
    const std::string good = to_json(full_session());
    // Keys are matched by exact case: `TrackName` counts as unknown and is skipped, which leaves
    // `trackName` missing. Arrays are accepted too, by position. One that is too short is refused
    // with the record's name and size, while an extra element is noticed only after all 15 were
    // read, which is why the text reader speaks of trailing characters. A position cannot be left
    // out as a key can, so null in second place is refused for the simulator.
    expect_messages<RaceSession>({
        {good, "ok"},
        {edited(edited(good, "trackName", ""), "TrackName", R"("spa")"), "missing field `trackName`"},
        {edited(good, "source", ""), "missing field `source`"},
        {edited(good, "source", "null"), "invalid type: null, expected string or map", "expected value"},
        {edited(good, "sim", R"("iracing")"), "unknown variant `iracing`, expected one of " + sim_ids},
        {edited(good, "sim", "null"), "invalid type: null, expected string or map", "expected value"},
        {edited(good, "trackLength", R"("7")"), "invalid type: string \"7\", expected f64"},
        {edited(good, "endedAt", "3"), "invalid type: integer `3`, expected a string"},
        {edited(good, "totalLaps", "12"), "ok"},
        {as_array(good, 14), "invalid length 14, expected struct RaceSession with 15 elements"},
        {as_array(good, 16), "invalid length 16, expected fewer elements in array", "trailing characters"},
        {R"(["s",null,"t",null,null,null,null,"race",null,null,null,"now",null,"kerbwise",null])",
         "invalid type: null, expected string or map", "expected value"},
        {R"(["s","other","t",null,null,null,null,"race",null,null,null,"now",null,"kerbwise",null])", "ok"},
        {"5", "invalid type: integer `5`, expected struct RaceSession"},
    });

    // The full session has another simulator, so IRacing can only come from the default for an
    // absent key. That default does not extend to null, which is refused above.
    auto without_sim = base::json::from_value<RaceSession>(nlohmann::json::parse(edited(good, "sim", "")));
    ASSERT_TRUE(without_sim);
    EXPECT_EQ(without_sim->sim, SimKind::IRacing);
    // An integer is accepted where a floating-point number is expected: 42 is read as 42.0.
    auto integer_length = base::json::from_text<RaceSession>(edited(good, "trackLength", "42"));
    ASSERT_TRUE(integer_length);
    EXPECT_EQ(integer_length->track_length, 42.0);
}

TEST(RecordJson, RaceActivityRecordRefusals) {
    const std::string good = to_json(activity());
    // The numbers sit at the edges of their types: 2147483648 is one above the largest i32 and
    // refused, -2147483648 is the smallest and accepted, and 9223372036854775808 is one above the
    // largest i64. A fraction refuses an integer member even when it is zero, as in 3.0. With both
    // `id` and `data` missing, only the first in declaration order is reported. `data` must be a
    // string holding JSON, not the object itself.
    expect_messages<RaceActivityRecord>({
        {edited(good, "extra", R"({"deep":[1]})"), "ok"},
        {edited(edited(good, "sessionId", ""), "session_id", R"("s")"), "missing field `sessionId`"},
        {edited(edited(good, "id", ""), "data", ""), "missing field `id`"},
        {edited(good, "lap", "3.0"), "invalid type: floating point `3.0`, expected i32"},
        {edited(good, "lap", "2147483648"), "invalid value: integer `2147483648`, expected i32"},
        {edited(good, "lap", "-2147483648"), "ok"},
        {edited(good, "timestamp", "9223372036854775808"),
         "invalid value: integer `9223372036854775808`, expected i64"},
        {edited(good, "timestamp", "1.5"), "invalid type: floating point `1.5`, expected i64"},
        {edited(good, "sessionTime", "null"), "invalid type: null, expected f64"},
        {edited(good, "involvesPlayer", "1"), "invalid type: integer `1`, expected a boolean"},
        {edited(good, "trackPosition", "null"), "ok"},
        {edited(good, "replayFrame", "-5"), "ok"},
        {edited(good, "data", "{}"), "invalid type: map, expected a string"},
        {edited(good, "source", R"("Skimla")"), "unknown variant `Skimla`, expected one of " + source_ids},
        {as_array(good, 13), "invalid length 13, expected struct RaceActivityRecord with 14 elements"},
        {"[]", "invalid length 0, expected struct RaceActivityRecord with 14 elements"},
        {as_array(good, 15), "invalid length 15, expected fewer elements in array", "trailing characters"},
        {"null", "invalid type: null, expected struct RaceActivityRecord"},
    });

    auto integer_time =
        base::json::from_value<RaceActivityRecord>(nlohmann::json::parse(edited(good, "sessionTime", "12")));
    ASSERT_TRUE(integer_time);
    EXPECT_EQ(integer_time->session_time, 12.0);
    // Written again, the integer 12 has become 12.0, so a record read and rewritten need not match
    // its input character for character.
    EXPECT_EQ(to_json(*integer_time).find(R"("sessionTime":12.0,)") != std::string::npos, true);
}

TEST(RecordJson, LapTimeRefusals) {
    const std::string good = to_json(lap());
    // A lap without the two members that have defaults, used both as an accepted input and as the
    // base for removing a required one.
    const std::string from_page = edited(edited(good, "isOutLap", ""), "incidentCount", "");
    // Leaving out `isOutLap` or `incidentCount` is accepted, but giving either as null is not.
    // `pitted` has no default, so its absence is refused.
    expect_messages<LapTime>({
        {from_page, "ok"},
        {edited(from_page, "pitted", ""), "missing field `pitted`"},
        {edited(good, "isOutLap", "null"), "invalid type: null, expected a boolean"},
        {edited(good, "incidentCount", "null"), "invalid type: null, expected i32"},
        {edited(good, "isValid", "null"), "invalid type: null, expected a boolean"},
        {edited(good, "lapNumber", "3.5"), "invalid type: floating point `3.5`, expected i32"},
        {as_array(good, 18), "invalid length 18, expected struct LapTime with 20 elements"},
        {as_array(good, 21), "invalid length 21, expected fewer elements in array", "trailing characters"},
        {R"("x")", "invalid type: string \"x\", expected struct LapTime"},
    });

    auto page_lap = base::json::from_value<LapTime>(nlohmann::json::parse(from_page));
    ASSERT_TRUE(page_lap);
    EXPECT_FALSE(page_lap->is_out_lap);
    EXPECT_EQ(page_lap->incident_count, 0);
}

TEST(RecordJson, ActivityFilterRefusals) {
    // As an object, the filter may leave out any member or set it to null. As an array it must
    // still have all 13 positions: twelve nulls are refused, thirteen accepted. Null in place of
    // the whole filter is refused.
    expect_messages<ActivityFilter>({
        {"{}", "ok"},
        {R"({"limit":null,"sim":"race_room","playerOnly":false})", "ok"},
        {R"({"categories":"x"})", "invalid type: string \"x\", expected a sequence"},
        {R"({"categories":["incident",5]})", "invalid type: integer `5`, expected a string"},
        {R"({"sim":"iracing"})", "unknown variant `iracing`, expected one of " + sim_ids},
        {R"({"lapStart":2.5})", "invalid type: floating point `2.5`, expected i32"},
        {R"({"timeStart":"10"})", "invalid type: string \"10\", expected f64"},
        {R"([null,null,null,null,null,null,null,null,null,null,null,null])",
         "invalid length 12, expected struct ActivityFilter with 13 elements"},
        {R"([null,null,null,null,null,null,null,null,null,null,null,null,null])", "ok"},
        {"null", "invalid type: null, expected struct ActivityFilter"},
    });

    auto empty = base::json::from_value<ActivityFilter>(nlohmann::json::object());
    ASSERT_TRUE(empty);
    // An empty object gives the same filter as one that is default-constructed, so no member is
    // filled in on reading.
    EXPECT_EQ(*empty, ActivityFilter{});
    auto integer_time = base::json::from_value<ActivityFilter>(nlohmann::json::parse(R"({"timeStart":10})"));
    ASSERT_TRUE(integer_time);
    EXPECT_EQ(integer_time->time_start, 10.0);
}

// The commands' arguments: the key must be there, and one bad element refuses a whole list.
TEST(RecordJson, CommandArguments) {
    using base::json::read_command_arg;
    // Starts from a written record, so changing one member below leaves that member as the only
    // possible reason for a refusal.
    const auto good = nlohmann::json::parse(to_json(activity()));
    auto bad = good;
    bad["importance"] = 1.5;

    struct ArgCase {
        nlohmann::json args;
        std::string message;
    };
    // A key that is present with null reaches the record reader and gets its type message. A key
    // that is absent is refused earlier, with a message that names the command and the key.
    const std::vector<ArgCase> single = {
        {{{"activity", nullptr}},
         "invalid args `activity` for command `activity_add`: invalid type: null, expected struct "
         "RaceActivityRecord"},
        {nlohmann::json::object(), "invalid args `activity` for command `activity_add`: command activity_add "
                                   "missing required key activity"},
        {{{"activity", good}}, "ok"},
    };
    for (const auto& c : single) {
        auto read = read_command_arg<RaceActivityRecord>(c.args, "activity_add", "activity");
        EXPECT_EQ(read ? "ok" : read.error(), c.message);
    }

    // Two good records before the bad one do not help: the whole list is refused, and the message
    // gives the reason but not the position. An empty list is accepted.
    const std::vector<ArgCase> batch = {
        {{{"activities", "x"}},
         "invalid args `activities` for command `activity_add_batch`: invalid type: string \"x\", expected a "
         "sequence"},
        {{{"activities", {good, good, bad}}},
         "invalid args `activities` for command `activity_add_batch`: invalid type: floating point `1.5`, "
         "expected i32"},
        {{{"activities", nlohmann::json::array()}}, "ok"},
    };
    for (const auto& c : batch) {
        auto read =
            read_command_arg<std::vector<RaceActivityRecord>>(c.args, "activity_add_batch", "activities");
        EXPECT_EQ(read ? "ok" : read.error(), c.message);
    }

    // Null is no shorthand for an empty filter, although all the members may be absent; a caller
    // who wants no restriction has to send an empty object.
    auto filter = read_command_arg<ActivityFilter>({{"filter", nullptr}}, "activity_query", "filter");
    ASSERT_FALSE(filter);
    EXPECT_EQ(filter.error(), "invalid args `filter` for command `activity_query`: invalid type: null, "
                              "expected struct ActivityFilter");
}

} // namespace
