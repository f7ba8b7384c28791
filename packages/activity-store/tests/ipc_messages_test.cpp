// The socket's messages: request bodies to requests or exact error texts,
// responses to their exact JSON text, and the frame around both.

#include "activity_store/ipc/daemon_request.hpp"
#include "activity_store/ipc/daemon_response.hpp"
#include "activity_store/ipc/frame.hpp"

#include <gtest/gtest.h>
#include <string>

namespace {

using namespace activity_store;
using namespace activity_store::ipc;

// The request's debug text, or the error's message without its position.
std::string outcome(std::string_view body) {
    // Both outcomes share one string, with no prefix to tell them apart, so a table row needs just
    // the body and the expected text.
    auto request = parse_request(body);
    if (request)
        return debug_text(*request);
    // The full text is the message followed by " at line L column C". Dropping the position keeps
    // the table below readable; PositionsAndValues checks the numbers.
    const std::string text = request.error().text();
    const std::string& message = request.error().message;
    // Every error text is the message and the place where reading stopped.
    EXPECT_TRUE(text.starts_with(message + " at line ")) << text;
    return message;
}

// The innermost array is empty and counts as a level: depth 2 gives "[[]]".
std::string nested_arrays(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// The kinds in the order in which the message lists them. Names are case-sensitive, so `ping` is
// answered with this list.
const std::string all_kinds =
    "`Ping`, `GetStatus`, `Subscribe`, `Unsubscribe`, `StartSession`, `EndSession`, `GetSession`, "
    "`ListSessions`, `DeleteSession`, `AddActivity`, `QueryActivities`, `GetSessionActivities`, "
    "`GetSessionStats`, `SetDetectionEnabled`, `GetDetectionStatus`";

struct Case {
    // Raw bytes as they would arrive, not necessarily valid JSON or UTF-8; some rows hold a byte
    // order mark, a lone 0xFF or a control character.
    std::string body;
    std::string result;
};

// A request is either an object with `type` and `payload` in either order, or an array of exactly
// those two. The object may leave the payload out for a kind that has none, but the array may not:
// {"type":"Ping"} is accepted while ["Ping"] fails with "invalid length 1".
TEST(ParseRequest, BodiesGiveTheirRequestOrTheExactError) {
    // Leaves out the optional fields, such as the track configuration and the end time, to show
    // that a session is accepted without them.
    const std::string session =
        R"({"id":"s1","sim":"i_racing","trackName":"Spa","sessionType":"race","startedAt":"2026-12-15T20:00:00+00:00","source":"kerbwise"})";
    // The debug text of a record is its complete JSON, so the fields left out above appear here as
    // null. Plain string fields are instead printed quoted and escaped, as in GetSession {
    // session_id: "abc" }.
    const std::string session_debug =
        R"(StartSession { session: {"id":"s1","sim":"i_racing","trackName":"Spa","trackConfig":null,"trackDisplayName":null,"trackConfigDisplayName":null,"trackLength":null,"sessionType":"race","carName":null,"carClass":null,"seriesName":null,"startedAt":"2026-12-15T20:00:00+00:00","endedAt":null,"source":"kerbwise","metadata":null} })";
    // A payload that comes before its kind cannot be interpreted yet, but must end in the same
    // result: an empty one for GetSession misses `session_id` in either order. In
    // {"payload":1,"type":"GetSession","payload":2} the duplicate is reported, not the unsuitable
    // 1. Unknown fields are skipped, though their syntax still counts. The nesting limit includes
    // the envelope object, so 126 arrays inside it reach the 127 levels allowed and 127 arrays
    // exceed them; a skipped value may nest 100000 deep, so skipping must not depend on that
    // limit.
    const std::vector<Case> cases = {
        // The three forms of a kind without payload.
        {R"({"type":"Ping"})", "Ping"},
        {R"({"type":"Ping","payload":null})", "Ping"},
        {R"(["Ping",null])", "Ping"},
        {R"({"type":{"GetStatus":null}})", "GetStatus"},
        {R"({"type":"GetDetectionStatus"})", "GetDetectionStatus"},
        {R"({"type":"Ping","payload":{}})", "invalid type: map, expected unit variant DaemonRequest::Ping"},
        {R"({"payload":{},"type":"Ping"})", "invalid type: map, expected unit variant DaemonRequest::Ping"},
        {R"({"type":"GetStatus","payload":false})",
         "invalid type: boolean `false`, expected unit variant DaemonRequest::GetStatus"},
        {R"(["Ping"])", "invalid length 1, expected adjacently tagged enum DaemonRequest"},
        {R"([])", "invalid length 0, expected adjacently tagged enum DaemonRequest"},
        {R"(["GetStatus"])", "invalid length 1, expected adjacently tagged enum DaemonRequest"},
        // The kind.
        {R"({"type":"ping"})", "unknown variant `ping`, expected one of " + all_kinds},
        {R"(["Nope",null])", "unknown variant `Nope`, expected one of " + all_kinds},
        {R"({"type":{"Nope":null}})", "unknown variant `Nope`, expected one of " + all_kinds},
        {R"({})", "missing field `type`"},
        {R"({"payload":{"session_id":"a"}})", "missing field `type`"},
        {R"({"type":"Ping","type":"Ping"})", "duplicate field `type`"},
        {R"({"type":5})", "expected value"},
        {R"({"type":null})", "expected value"},
        {R"({"type":["Ping"]})", "expected value"},
        {R"({"type":{"Ping":1}})", "invalid type: integer `1`, expected unit"},
        {R"({"type":{"Ping":null,"x":1}})", "expected value"},
        {R"([{"Ping":null},null])", "invalid type: map, expected variant identifier"},
        {R"([7,null])", "invalid type: integer `7`, expected variant identifier"},
        // Payloads and their fields.
        {R"({"type":"GetSession","payload":{"session_id":"abc"}})", R"(GetSession { session_id: "abc" })"},
        {R"({"payload":{"session_id":"abc"},"type":"GetSession"})", R"(GetSession { session_id: "abc" })"},
        {R"(["GetSession",{"session_id":"abc"}])", R"(GetSession { session_id: "abc" })"},
        {R"({"type":"GetSession"})", "missing field `payload`"},
        {R"({"type":"GetSession","payload":{}})", "missing field `session_id`"},
        {R"({"payload":{},"type":"GetSession"})", "missing field `session_id`"},
        {R"({"type":"GetSession","payload":{"session_id":"a","session_id":"b"}})",
         "duplicate field `session_id`"},
        {R"({"payload":{"session_id":"a","session_id":"b"},"type":"GetSession"})",
         "duplicate field `session_id`"},
        {R"({"type":"GetSession","payload":{"session_id":"a"},"payload":{}})", "duplicate field `payload`"},
        {R"({"payload":1,"type":"GetSession","payload":2})", "duplicate field `payload`"},
        {R"({"type":"GetSession","payload":["abc"]})",
         "invalid type: sequence, expected struct variant DaemonRequest::GetSession"},
        {R"({"type":"GetSession","payload":null})",
         "invalid type: null, expected struct variant DaemonRequest::GetSession"},
        {R"(["SetDetectionEnabled",[true]])",
         "invalid type: sequence, expected struct variant DaemonRequest::SetDetectionEnabled"},
        {R"({"type":"EndSession","payload":{"session_id":"s","other":{"deep":[1,2]}}})",
         R"(EndSession { session_id: "s" })"},
        {R"({"extra":[[1,{"a":[]}]],"type":"Subscribe","payload":{"x":null,"client_id":"c1"}})",
         R"(Subscribe { client_id: "c1" })"},
        {R"({"type":"Unsubscribe","payload":{"client_id":""}})", R"(Unsubscribe { client_id: "" })"},
        {R"({"type":"Subscribe","payload":{"client_id":"a\"b\n"}})", R"(Subscribe { client_id: "a\"b\n" })"},
        {R"({"type":"Subscribe","payload":{"client_id":5}})", "invalid type: integer `5`, expected a string"},
        {R"({"type":"ListSessions","payload":{"limit":-1}})", "ListSessions { limit: -1 }"},
        {R"({"type":"ListSessions","payload":{"limit":-2147483648}})", "ListSessions { limit: -2147483648 }"},
        {R"({"type":"ListSessions","payload":{"limit":2147483648}})",
         "invalid value: integer `2147483648`, expected i32"},
        {R"({"type":"ListSessions","payload":{"limit":-2147483649}})",
         "invalid value: integer `-2147483649`, expected i32"},
        {R"({"type":"ListSessions","payload":{"limit":"10"}})", "invalid type: string \"10\", expected i32"},
        {R"({"type":"ListSessions","payload":{"limit":10.0}})",
         "invalid type: floating point `10.0`, expected i32"},
        {R"({"type":"ListSessions","payload":{"limit":1e999}})", "number out of range"},
        {R"({"type":"SetDetectionEnabled","payload":{"enabled":false}})",
         "SetDetectionEnabled { enabled: false }"},
        {R"({"type":"SetDetectionEnabled","payload":{"enabled":1}})",
         "invalid type: integer `1`, expected a boolean"},
        // Records pass their own readers' messages through.
        {R"({"type":"StartSession","payload":{"session":)" + session + "}}", session_debug},
        {R"({"type":"StartSession","payload":{"session":null}})",
         "invalid type: null, expected struct RaceSession"},
        {R"({"type":"AddActivity","payload":{"activity":{}}})", "missing field `id`"},
        {R"({"type":"QueryActivities","payload":{"filter":{"sim":"nascar"}}})",
         "unknown variant `nascar`, expected one of `i_racing`, `le_mans_ultimate`, "
         "`assetto_corsa_competizione`, "
         "`assetto_corsa`, `r_factor2`, `automobilista2`, `dirt_rally_2`, `race_room`, `other`"},
        {R"({"type":"QueryActivities","payload":{"filter":null}})",
         "invalid type: null, expected struct ActivityFilter"},
        // The top level.
        {R"("Ping")", "invalid type: string \"Ping\", expected adjacently tagged enum DaemonRequest"},
        {"5", "invalid type: integer `5`, expected adjacently tagged enum DaemonRequest"},
        {"null", "invalid type: null, expected adjacently tagged enum DaemonRequest"},
        {"", "EOF while parsing a value"},
        {" \n\t\r", "EOF while parsing a value"},
        {"\xEF\xBB\xBF{\"type\":\"Ping\"}", "expected value"},
        {R"({"type":"Ping"}{"type":"Ping"})", "trailing characters"},
        {"{\"type\":\"Ping\"} \r\n\t", "Ping"},
        {R"(["Ping",null,1])", "trailing characters"},
        {R"(["Ping",null,])", "trailing comma"},
        // Syntax.
        {R"({"type":"Ping")", "EOF while parsing an object"},
        {R"(["Ping",)", "EOF while parsing a value"},
        {R"({"type":"Pi)", "EOF while parsing a string"},
        {R"({"type" "Ping"})", "expected `:`"},
        {R"({"type":"Ping" "x":1})", "expected `,` or `}`"},
        {R"(["Ping" null])", "expected `,` or `]`"},
        {R"({type:"Ping"})", "key must be a string"},
        {R"({"type":"Ping",})", "trailing comma"},
        {"{\"type\":\"Pi\x01ng\"}", "control character (\\u0000-\\u001F) found while parsing a string"},
        {"{\"type\":\"Pi\xFFng\"}", "invalid unicode code point"},
        {R"({"type":"Ping","x":tru})", "expected ident"},
        {R"({"type":"Ping","x":01})", "invalid number"},
        {R"({"type":"Ping","x":"\q"})", "invalid escape"},
        {R"({"type":"Subscribe","payload":{"client_id":"\uDC00"}})", "lone leading surrogate in hex escape"},
        {R"({"type":"Subscribe","payload":{"client_id":"\uD800x"}})", "unexpected end of hex escape"},
        // Nesting: 127 levels of what is read, the envelope included; skipped values at any depth.
        {R"({"payload":)" + nested_arrays(126) + R"(,"type":"Ping"})",
         "invalid type: sequence, expected unit variant DaemonRequest::Ping"},
        {R"({"payload":)" + nested_arrays(127) + R"(,"type":"Ping"})", "recursion limit exceeded"},
        {R"({"skipped":)" + nested_arrays(100000) + R"(,"type":"Ping"})", "Ping"},
        {R"({"type":"Ping","skipped":)" + std::string(100000, '['), "EOF while parsing a list"},
    };
    for (const auto& c : cases) {
        // The nesting rows are 100000 characters and longer, so the trace shows the first 200 of a
        // body.
        SCOPED_TRACE(c.body.substr(0, 200));
        EXPECT_EQ(outcome(c.body), c.result);
    }
}

// Columns count from 1 and name the byte at which reading stopped. For the missing payload that is
// the closing brace, byte 21 of the body. In the last of these cases the second line is
// {"limit":true}, where `true` fills columns 10 to 13, so the wrong type is reported at 13, its
// last byte.
TEST(ParseRequest, PositionsAndValues) {
    EXPECT_EQ(parse_request(R"({"type":"GetSession"})").error().text(),
              "missing field `payload` at line 1 column 21");
    // Nothing was read, so the column stays 0.
    EXPECT_EQ(parse_request("").error().text(), "EOF while parsing a value at line 1 column 0");
    EXPECT_EQ(parse_request("{\"type\":\n\"Ping\" x}").error().text(),
              "expected `,` or `}` at line 2 column 8");
    // A payload read after the kind is known reports the place inside it.
    EXPECT_EQ(parse_request("{\"payload\":\n{\"limit\":true},\"type\":\"ListSessions\"}").error().text(),
              "invalid type: boolean `true`, expected i32 at line 2 column 13");

    // The array form with a nested record, whose keys are in camel case (`sessionId`) although the
    // payload fields around it use snake case (`client_id`, `session_id`).
    auto query =
        parse_request(R"(["QueryActivities",{"filter":{"sessionId":"s","limit":5,"categories":["lap"]}}])");
    ASSERT_TRUE(query);
    // Sets just the three fields the body names, so the comparison also shows that the rest keep
    // their defaults.
    ActivityFilter filter;
    filter.session_id = "s";
    filter.limit = 5;
    filter.categories = std::vector<std::string>{"lap"};
    EXPECT_EQ(*query, DaemonRequest(request::QueryActivities{filter}));
}

// The comparison is on text, not on parsed JSON, so key order, spacing and number format are part
// of what is fixed here.
TEST(SerializeResponse, WritesTheExactText) {
    // The simulator is left unset, and the expected text shows its default, `i_racing`.
    RaceSession session;
    session.id = "s1";
    session.track_name = "Spa";
    session.session_type = "race";
    session.started_at = "2026-12-15T20:00:00+00:00";
    // A whole number in a floating point field keeps its fraction and is written as 7004.0, not
    // 7004.
    session.track_length = 7004.0;
    session.source = ActivitySource::Skimla;
    // Absent optional values are written as null instead of being left out, so a reader finds the
    // same keys in each session.
    const std::string session_json =
        R"({"id":"s1","sim":"i_racing","trackName":"Spa","trackConfig":null,"trackDisplayName":null,"trackConfigDisplayName":null,"trackLength":7004.0,"sessionType":"race","carName":null,"carClass":null,"seriesName":null,"startedAt":"2026-12-15T20:00:00+00:00","endedAt":null,"source":"skimla","metadata":null})";

    RaceActivityRecord activity;
    activity.id = "act_1a2b_12.5";
    activity.session_id = "s1";
    activity.category = "flag";
    activity.activity_type = "yellow_flag";
    activity.timestamp = 1781553472000;
    activity.session_time = 12.5;
    activity.lap = 2;
    activity.description = "Yellow flag displayed";
    activity.importance = 2;
    activity.involves_player = true;
    activity.source = ActivitySource::Skimla;
    // This field is text that happens to hold JSON. It is written as the string "{}", not as a
    // nested object.
    activity.data = "{}";

    // The counts are pairs, written as two-element arrays: {"flag", 1} becomes ["flag",1] inside
    // the outer list. That keeps their order, which an object would not promise. The incident and
    // position change counts are not set and come out as 0.
    SessionStats stats;
    stats.session_id = "s1";
    stats.total_activities = 1;
    stats.activities_by_category = {{"flag", 1}};
    stats.activities_by_source = {{"skimla", 1}};
    stats.total_laps = 2;

    // Filled by position, so the values must follow the member order: the 3 is the uptime in
    // seconds and the 0 the client count. Both reports use snake case keys such as `uptime_secs`,
    // unlike the camel case of the records.
    DaemonStatusReport status{"0.2.0",      3, false, std::nullopt,
                              std::nullopt, 0, true,  "/home/u/Orbel/activities.db"};
    DetectionStatusReport detection{true, true, "s1", "iRacing"};

    // Ok and Pong have no payload key at all, whereas an absent session is an explicit null and an
    // empty session list is []. A byte that is not valid UTF-8 is replaced, not refused: 0xFF
    // becomes EF BF BD, the encoding of U+FFFD, so the response stays valid JSON. The request
    // parser is stricter and rejects the same byte.
    const std::vector<std::pair<DaemonResponse, std::string>> cases = {
        {response::Ok{}, R"({"type":"Ok"})"},
        {response::Pong{}, R"({"type":"Pong"})"},
        {response::Error{"missing field `payload` at line 1 column 21"},
         R"({"type":"Error","payload":{"message":"missing field `payload` at line 1 column 21"}})"},
        {response::Error{"say \"hi\"\nthen\tgo \\"},
         R"({"type":"Error","payload":{"message":"say \"hi\"\nthen\tgo \\"}})"},
        {response::Error{"bad \xFF byte"},
         "{\"type\":\"Error\",\"payload\":{\"message\":\"bad \xEF\xBF\xBD byte\"}}"},
        {response::Status{status},
         R"({"type":"Status","payload":{"version":"0.2.0","uptime_secs":3,"sim_connected":false,"simulator":null,"current_session":null,"client_count":0,"detection_enabled":true,"db_path":"/home/u/Orbel/activities.db"}})"},
        {response::Session{}, R"({"type":"Session","payload":null})"},
        {response::Session{session}, R"({"type":"Session","payload":)" + session_json + "}"},
        {response::Sessions{}, R"({"type":"Sessions","payload":[]})"},
        {response::Sessions{{session, session}},
         R"({"type":"Sessions","payload":[)" + session_json + "," + session_json + "]}"},
        {response::Activities{{activity}},
         R"({"type":"Activities","payload":[{"id":"act_1a2b_12.5","sessionId":"s1","category":"flag","activityType":"yellow_flag","timestamp":1781553472000,"sessionTime":12.5,"lap":2,"trackPosition":null,"replayFrame":null,"description":"Yellow flag displayed","importance":2,"involvesPlayer":true,"source":"skimla","data":"{}"}]})"},
        {response::Stats{stats},
         R"({"type":"Stats","payload":{"sessionId":"s1","totalActivities":1,"activitiesByCategory":[["flag",1]],"activitiesBySource":[["skimla",1]],"totalLaps":2,"incidents":0,"positionChanges":0}})"},
        {response::DetectionStatus{detection},
         R"({"type":"DetectionStatus","payload":{"enabled":true,"is_connected":true,"current_session":"s1","simulator":"iRacing"}})"},
    };
    for (const auto& [response, text] : cases) {
        // The payloads carry no case name, so the expected text identifies the failing row.
        SCOPED_TRACE(text);
        EXPECT_EQ(serialize_response(response), text);
    }
}

// The prefix is four bytes, lowest first, and counts the body without itself.
TEST(Frame, LengthLittleEndianThenBody) {
    // The literal is split because a hex escape takes in every hex digit after it, so "\x00abc"
    // would be read as one escape. The explicit 7, four prefix bytes and three of body, is needed
    // because the zero bytes would otherwise end the string early.
    EXPECT_EQ(encode_frame("abc"), std::string("\x03\x00\x00\x00"
                                               "abc",
                                               7));
    // An empty body still gets its prefix, four zero bytes.
    EXPECT_EQ(encode_frame(""), std::string(4, '\0'));
    // 300 is 0x012C, so the low byte 2C (44) comes first and 01 (256) second.
    EXPECT_EQ(encode_frame(std::string(300, 'x')).substr(0, 4), std::string("\x2C\x01\x00\x00", 4));
    // The last byte is the highest: 1 shifted left by 24 bits is 16777216, exactly the largest
    // request size.
    EXPECT_EQ(frame_length({0x00, 0x00, 0x00, 0x01}), max_request_size);
    // Decoding does not apply the limit. A length one above it is returned as it is, so comparing
    // with max_request_size is left to the caller.
    EXPECT_EQ(frame_length({0x01, 0x00, 0x00, 0x01}), max_request_size + 1);
    // The result is unsigned: four 0xFF bytes give 4294967295, not -1.
    EXPECT_EQ(frame_length({0xFF, 0xFF, 0xFF, 0xFF}), 0xFFFFFFFFu);
}

} // namespace
