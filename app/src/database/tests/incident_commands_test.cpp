/*
 * Records incidents and reads them back by session, by recency and by driver name. Rows are spread
 * over two sessions, so the tests can tell the session reader, which runs oldest first, from the
 * other two, which cross sessions and run newest first. ids() keeps the answer's order, so
 * comparisons cover sorting too.
 */
#include "session_db_fixture.hpp"

namespace kerbwise::database::testing {
namespace {

using nlohmann::json;

class IncidentCommandsTest : public SessionDbTest {
  protected:
    void SetUp() override {
        init();
        create_session(session("s1"));
        create_session(session("s2"));
    }

    // driver defaults to null, which is sent as an explicit null; trackPosition is left out
    // altogether. Both are read back as null.
    void record(const std::string& id, const std::string& session_id, std::int64_t at,
                json driver = nullptr) {
        json incident = {{"id", id},
                         {"sessionId", session_id},
                         {"lapNumber", 4},
                         {"incidentType", "contact"},
                         {"involvedDriver", driver},
                         {"recordedAt", at}};
        ASSERT_EQ(answer("session_db_record_incident", {{"incident", incident}}), nullptr);
    }

    std::vector<std::string> ids(std::string_view command, const json& args) {
        std::vector<std::string> out;
        for (const auto& row : answer(command, args))
            out.push_back(row["id"]);
        return out;
    }
};

TEST_F(IncidentCommandsTest, StoredWithoutOptionalsAndReadOldestFirst) {
    record("late", "s1", 3000, "Jordan Hale");
    record("early", "s1", 1000);
    record("other", "s2", 2000, "Alex Kim");
    EXPECT_EQ(
        *call("session_db_get_session_incidents", {{"sessionId", "s1"}}),
        R"([{"id":"early","sessionId":"s1","lapNumber":4,"incidentType":"contact","involvedDriver":null,)"
        R"("trackPosition":null,"recordedAt":1000},{"id":"late","sessionId":"s1","lapNumber":4,)"
        R"("incidentType":"contact","involvedDriver":"Jordan Hale","trackPosition":null,"recordedAt":3000}])");
    // A session id without rows gives an empty list, not an error.
    EXPECT_EQ(answer("session_db_get_session_incidents", {{"sessionId", "empty"}}), json::array());
    EXPECT_EQ(ids("session_db_get_recent_incidents", {{"limit", 2}}),
              (std::vector<std::string>{"late", "other"}));
    EXPECT_EQ(ids("session_db_get_recent_incidents", {{"limit", 0}}), std::vector<std::string>{});

    // Differs from the stored late in its other fields, so a replaced or merged row would show.
    // Naming s2 shows that ids are unique across sessions.
    json duplicate = {{"id", "late"},
                      {"sessionId", "s2"},
                      {"lapNumber", 1},
                      {"incidentType", "off_track"},
                      {"recordedAt", 1}};
    EXPECT_EQ(error("session_db_record_incident", {{"incident", duplicate}}),
              "UNIQUE constraint failed: incidents.id");
    // late is at index 1 because early, at 1000, sorts first.
    EXPECT_EQ(answer("session_db_get_session_incidents", {{"sessionId", "s1"}})[1]["incidentType"],
              "contact");
}

TEST_F(IncidentCommandsTest, DriverIncidentsMatchTheInvolvedDriverWithLikeRules) {
    record("jordan", "s1", 1000, "Jordan Hale");
    record("jordan-2", "s2", 3000, "JORDAN HALE");
    record("alex", "s1", 2000, "Alex Kim");
    record("nobody", "s1", 4000);
    struct Case {
        std::string name;
        std::vector<std::string> ids;
    };
    // A part of the name is enough, and ASCII case is ignored. An empty name matches any driver,
    // but LIKE on NULL is never true, so nobody stays out; the underscore in Al_x stands for one
    // character, here the e.
    const std::vector<Case> cases = {
        {"jordan", {"jordan-2", "jordan"}},
        {"", {"jordan-2", "alex", "jordan"}}, // only incidents that have a driver
        {"Al_x", {"alex"}},
        {"Kimi", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ids("session_db_get_driver_incidents", {{"driverName", c.name}, {"limit", 10}}), c.ids);
    }
    EXPECT_EQ(ids("session_db_get_driver_incidents", {{"driverName", "jordan"}, {"limit", 1}}),
              std::vector<std::string>{"jordan-2"});
}

} // namespace
} // namespace kerbwise::database::testing
