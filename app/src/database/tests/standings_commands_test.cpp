/*
 * Saves standings snapshots for one session and reads them back as its history, to pin down the
 * sort order, the untouched text and the handling of a repeated id. The session is created during
 * set-up because each snapshot refers to it.
 */
#include "session_db_fixture.hpp"

namespace kerbwise::database::testing {
namespace {

using nlohmann::json;

class StandingsCommandsTest : public SessionDbTest {
  protected:
    void SetUp() override {
        init();
        create_session(session("s1"));
    }

    // Hands back the raw result without asserting, so a test can expect a refusal as well as a
    // success.
    base::CommandResult save(const std::string& id, int lap, const std::string& standings, std::int64_t at) {
        return call("session_db_save_standings_snapshot", {{"snapshot",
                                                            {{"id", id},
                                                             {"sessionId", "s1"},
                                                             {"lapNumber", lap},
                                                             {"standingsJson", standings},
                                                             {"recordedAt", at}}}});
    }
};

TEST_F(StandingsCommandsTest, HistoryComesInLapOrderWithTheTextUnchanged) {
    // Saved out of lap order, with lap 1 recorded last (300): sorting by recordedAt or by
    // insertion would put lap3 first.
    ASSERT_TRUE(save("lap3", 3, R"([{"pos":1}])", 100));
    ASSERT_TRUE(save("lap1", 1, "not json at all {", 300));
    ASSERT_TRUE(save("lap2", 2, "[]", 200));
    ASSERT_TRUE(save("lap2-again", 2, "[1]", 250));

    json history = answer("session_db_get_standings_history", {{"sessionId", "s1"}});
    ASSERT_EQ(history.size(), 4u);
    EXPECT_EQ(history[0], json::parse(R"({"id":"lap1","sessionId":"s1","lapNumber":1,)"
                                      R"("standingsJson":"not json at all {","recordedAt":300})"));
    // A lap may have several snapshots. The order of the two for lap 2 is left open, so their ids
    // are not checked.
    EXPECT_EQ(history[1]["lapNumber"], 2);
    EXPECT_EQ(history[2]["lapNumber"], 2);
    EXPECT_EQ(history[3]["id"], "lap3");

    EXPECT_EQ(answer("session_db_get_standings_history", {{"sessionId", "nowhere"}}), json::array());
    // Uniqueness belongs to the id, not to the lap: the free lap number 9 does not help.
    EXPECT_EQ(save("lap3", 9, "[]", 1), base::refuse("UNIQUE constraint failed: standings_snapshots.id"));
}

} // namespace
} // namespace kerbwise::database::testing
