/*
 * Saves activity events through the command layer and reads them back through two commands, one
 * filtering by type and session, the other taking a time window around a timestamp. SetUp opens
 * the database and creates both sessions first, and then save() writes the rows a test needs.
 * ids() reduces an answer to its ids in the order received, so one comparison checks both
 * selection and sorting.
 */
#include "session_db_fixture.hpp"

#include <limits>

namespace kerbwise::database::testing {
namespace {

using nlohmann::json;

class EventCommandsTest : public SessionDbTest {
  protected:
    void SetUp() override {
        init();
        create_session(session("s1"));
        create_session(session("s2"));
    }

    // Varies the id, session, type and time, the values the two readers select and sort by; the
    // rest is fixed. A failed ASSERT inside leaves save() but not the calling test.
    void save(const std::string& id, const std::string& session_id, const std::string& type,
              std::int64_t at) {
        json event = {{"id", id},
                      {"sessionId", session_id},
                      {"lapNumber", 5},
                      {"trackPct", 0.42},
                      {"eventType", type},
                      {"severity", "warning"},
                      {"description", "Spin at Turn 4"},
                      {"contextJson", R"({"playerSpeed":87.5})"},
                      {"recordedAt", at}};
        ASSERT_EQ(answer("session_db_save_activity_event", {{"event", event}}), nullptr);
    }

    std::vector<std::string> ids(std::string_view command, const json& args) {
        std::vector<std::string> out;
        for (const auto& row : answer(command, args))
            out.push_back(row["id"]);
        return out;
    }
};

TEST_F(EventCommandsTest, AllNineKeysAreStoredAndReadBack) {
    save("e1", "s1", "spin", 1000);
    // Comparing the serialized text also pins the key order, and that contextJson stays a string
    // with escaped quotes instead of becoming a nested object.
    EXPECT_EQ(*call("session_db_get_activity_events_by_type", {{"limit", 1}}),
              R"([{"id":"e1","sessionId":"s1","lapNumber":5,"trackPct":0.42,"eventType":"spin",)"
              R"("severity":"warning","description":"Spin at Turn 4","contextJson":"{\"playerSpeed\":87.5}",)"
              R"("recordedAt":1000}])");
}

TEST_F(EventCommandsTest, ByTypeFiltersExactlyNewestFirst) {
    save("spin-1", "s1", "spin", 1000);
    save("overtake", "s1", "overtake", 2000);
    save("spin-2", "s2", "spin", 3000);
    save("pit", "s2", "pit_entry", 4000);
    struct Case {
        json args;
        std::vector<std::string> ids;
    };
    // With limit 3, the oldest of the four events, spin-1 at 1000, drops out. Spin differs in case
    // from the stored spin and finds nothing, and an empty sessionId is a value that matches no
    // row, not a missing filter.
    const std::vector<Case> cases = {
        {{{"limit", 3}}, {"pit", "spin-2", "overtake"}},
        {{{"eventType", "spin"}, {"limit", 10}}, {"spin-2", "spin-1"}},
        {{{"sessionId", "s1"}, {"limit", 10}}, {"overtake", "spin-1"}},
        {{{"sessionId", "s2"}, {"eventType", "spin"}, {"limit", 10}}, {"spin-2"}},
        {{{"sessionId", nullptr}, {"eventType", "Spin"}, {"limit", 10}}, {}},
        {{{"sessionId", ""}, {"limit", 10}}, {}},
        {{{"limit", 0}}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.dump());
        EXPECT_EQ(ids("session_db_get_activity_events_by_type", c.args), c.ids);
    }
    EXPECT_TRUE(error("session_db_get_activity_events_by_type", {{"eventType", "spin"}})
                    .ends_with("command session_db_get_activity_events_by_type missing required key limit"));
}

TEST_F(EventCommandsTest, AroundTimeTakesTheWindowBothEndsIncluded) {
    const std::int64_t t = 1'700'000'000'000;
    save("minus-5001", "s1", "spin", t - 5001);
    save("minus-5000", "s1", "spin", t - 5000);
    save("exact", "s1", "spin", t);
    save("plus-5000", "s1", "spin", t + 5000);
    save("plus-5001", "s1", "spin", t + 5001);
    save("other-session", "s2", "spin", t);
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    struct Case {
        json args;
        std::vector<std::string> ids;
    };
    // Timestamps are milliseconds and the range is seconds, 5 when absent or null. Centred on t +
    // 1, the window runs from t - 4999 to t + 5001, which loses minus-5000 and gains plus-5001. A
    // negative range puts the start after the end, so nothing matches.
    const std::vector<Case> cases = {
        {{{"sessionId", "s1"}, {"timestamp", t}}, {"minus-5000", "exact", "plus-5000"}},
        {{{"sessionId", "s1"}, {"timestamp", t}, {"rangeSeconds", nullptr}},
         {"minus-5000", "exact", "plus-5000"}},
        {{{"sessionId", "s1"}, {"timestamp", t}, {"rangeSeconds", 0}}, {"exact"}},
        {{{"sessionId", "s1"}, {"timestamp", t}, {"rangeSeconds", -5}}, {}},
        {{{"sessionId", "s1"}, {"timestamp", t + 1}, {"rangeSeconds", 5}},
         {"exact", "plus-5000", "plus-5001"}},
        // Windows beyond the 64-bit range saturate instead of wrapping round.
        {{{"sessionId", "s1"}, {"timestamp", t}, {"rangeSeconds", max}},
         {"minus-5001", "minus-5000", "exact", "plus-5000", "plus-5001"}},
        {{{"sessionId", "s1"}, {"timestamp", max}, {"rangeSeconds", 1}}, {}},
        {{{"sessionId", "s1"}, {"timestamp", t}, {"rangeSeconds", std::numeric_limits<std::int64_t>::min()}},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.dump());
        EXPECT_EQ(ids("session_db_get_events_around_time", c.args), c.ids);
    }
    // A fractional timestamp is refused while the arguments are read; the reader's own wording
    // after the colon is left open.
    EXPECT_TRUE(
        error("session_db_get_events_around_time", {{"sessionId", "s1"}, {"timestamp", 1.5}})
            .starts_with("invalid args `timestamp` for command `session_db_get_events_around_time`: "));
}

} // namespace
} // namespace kerbwise::database::testing
