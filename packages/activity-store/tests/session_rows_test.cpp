// Sessions in `sessions`: the upsert's kept and replaced columns, the stored
// forms and their lenient readings, the two lists and ending and deleting.

#include "activity_store/db/activity_rows.hpp"
#include "activity_store/db/lap_rows.hpp"
#include "activity_store/db/session_rows.hpp"
#include "activity_store/db/telemetry_file_rows.hpp"
#include "base/json/write.hpp"
#include "base/log.hpp"
#include "db_fixture.hpp"

namespace {

using namespace activity_store;
using activity_store::testing::activity;
using activity_store::testing::lap;
using activity_store::testing::session;
using activity_store::testing::StoreTest;
using activity_store::testing::telemetry_file;

class SessionRows : public StoreTest {
  protected:
    // Returns the ids in list order. A failed list comes back as a single entry holding the error
    // text, so a comparison against expected ids fails and prints the reason.
    std::vector<std::string> listed_ids(std::int32_t limit, std::int32_t offset) const {
        auto sessions = db::list_sessions(db(), limit, offset);
        if (!sessions)
            return {sessions.error().to_string()};
        std::vector<std::string> ids;
        for (const auto& s : *sessions)
            ids.push_back(s.id);
        return ids;
    }
};

// Gives every listed field a value, the optional ones too, so a later upsert without them shows
// which columns are cleared. The values go in by position and must follow the field order of
// RaceSession.
RaceSession complete_session() {
    return RaceSession{"sess_1",
                       SimKind::AssettoCorsaCompetizione,
                       "spa",
                       "gp",
                       "Spa",
                       "Grand Prix",
                       7004.5,
                       "race",
                       "Porsche",
                       "GT3",
                       "GTWC",
                       "2026-12-15T20:00:00Z",
                       "2026-12-15T21:00:00Z",
                       ActivitySource::Brastow,
                       R"({"weather":"dry"})"};
}

TEST_F(SessionRows, StoredSessionReadsBackWithTheTableFillingTheRest) {
    ASSERT_TRUE(db::upsert_session(db(), complete_session()));
    EXPECT_EQ(*db::get_session(db(), "sess_1"), complete_session());
    EXPECT_EQ(scalar("SELECT sim FROM sessions"), "acc");
    EXPECT_EQ(scalar("SELECT source FROM sessions"), "brastow");
    // The session passed in has no value for these two columns: created_at is filled all the same,
    // and cloud_id stays NULL.
    EXPECT_NE(scalar("SELECT created_at FROM sessions"), "NULL");
    EXPECT_EQ(scalar("SELECT cloud_id FROM sessions"), "NULL");
    // Ids are matched with case, and an id that isn't there is a successful answer holding
    // nothing, not an error.
    EXPECT_EQ(*db::get_session(db(), "SESS_1"), std::nullopt);

    // Each kind is stored under its own code as the id and must read back as itself. If two kinds
    // shared one code, one of them would come back as the other and fail here.
    for (SimKind sim : all_sim_kinds()) {
        RaceSession each = session(std::string(database_code(sim)));
        each.sim = sim;
        ASSERT_TRUE(db::upsert_session(db(), each));
        EXPECT_EQ((*db::get_session(db(), each.id))->sim, sim) << database_code(sim);
    }
}

TEST_F(SessionRows, UpsertKeepsIdStartAndSourceAndReplacesTheRest) {
    ASSERT_TRUE(db::upsert_session(db(), complete_session()));
    // Same id, but a different start, source and track name, so each column shows whether the
    // first or the second write won.
    RaceSession again = session("sess_1", "2030-01-01T00:00:00Z");
    again.source = ActivitySource::Import;
    again.track_name = "monza";
    ASSERT_TRUE(db::upsert_session(db(), again));

    // Starts from the second write and takes back only the start and the source, so any further
    // column that kept its first value breaks the comparison.
    RaceSession expected = again;
    expected.started_at = complete_session().started_at;
    expected.source = complete_session().source;
    EXPECT_EQ(*db::get_session(db(), "sess_1"), expected); // the absent optionals are cleared
}

// Values another program may have left in the table, read by the fallback rules.
TEST_F(SessionRows, OddStoredValues) {
    // s0 to s3 start on 2026-01-01 to 2026-01-04, so a newest-first list would run s3, s2, s1, s0.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(
            db::upsert_session(db(), session("s" + std::to_string(i), "2026-01-0" + std::to_string(i + 1))));
    // Plain SQL is needed because the typed upsert can't write such values. Each row has its own
    // oddity: unknown codes, an empty code with a whole-number length, a blob as code, and text
    // where a number belongs.
    raw(db(), "UPDATE sessions SET sim = 'i_racing', source = 'Kerbwise' WHERE id = 's0';"
              "UPDATE sessions SET sim = '', track_length = 12 WHERE id = 's1';"
              "UPDATE sessions SET sim = x'00ff' WHERE id = 's2';"
              "UPDATE sessions SET track_length = 'abc' WHERE id = 's3';");

    auto s0 = **db::get_session(db(), "s0");
    EXPECT_EQ(s0.sim, SimKind::Other);
    // The code is compared with case: "Kerbwise" is not "kerbwise", so it falls back to Import.
    EXPECT_EQ(s0.source, ActivitySource::Import);
    auto s1 = **db::get_session(db(), "s1");
    EXPECT_EQ(s1.sim, SimKind::Other);
    EXPECT_EQ(s1.track_length, 12.0);
    EXPECT_EQ((**db::get_session(db(), "s2")).sim, SimKind::Other);

    // The leniency ends at a number column holding text: the whole read fails rather than giving
    // an absent length.
    auto unreadable = db::get_session(db(), "s3");
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.error().to_string(),
              "Database error: Invalid column type Text at index: 4, name: track_length");
    // Both lists leave out the row they can't read and still succeed. s3 would have come first,
    // and the other three keep their order.
    EXPECT_EQ(listed_ids(-1, 0), (std::vector<std::string>{"s2", "s1", "s0"}));
    EXPECT_EQ(db::list_sessions_with_counts(db(), -1, 0)->size(), 3u);

    // Ending a session writes back what it read: the unknown simulator text becomes "unknown".
    ASSERT_TRUE(db::end_session(db(), "s0", ""));
    EXPECT_EQ(scalar("SELECT sim FROM sessions WHERE id = 's0'"), "unknown");
    // An empty end time is stored as empty text and does not become NULL.
    EXPECT_EQ(scalar("SELECT ended_at FROM sessions WHERE id = 's0'"), "");
    EXPECT_EQ(scalar("SELECT source FROM sessions WHERE id = 's0'"), "Kerbwise"); // the source column stays
}

TEST_F(SessionRows, ListsNewestFirstWithSqliteLimitRules) {
    // Inserted as b, c, a, so neither the insertion order nor its reverse gives the expected c, b,
    // a.
    for (auto [id, started_at] : {std::pair{"b", "2026-12-12"}, {"c", "2026-12-13"}, {"a", "2026-12-11"}})
        ASSERT_TRUE(db::upsert_session(db(), session(id, started_at)));
    struct Case {
        std::int32_t limit;
        std::int32_t offset;
        std::vector<std::string> ids;
    };
    // A limit of 0 gives nothing and a negative one means no limit. A negative offset counts as 0.
    // {2, 1} skips c and returns b and a; {5, 3} starts past the last of the three rows and is
    // empty, not an error.
    const std::vector<Case> cases = {
        {0, 0, {}},         {-1, 0, {"c", "b", "a"}},  {1, 0, {"c"}},
        {2, 1, {"b", "a"}}, {-1, -5, {"c", "b", "a"}}, {5, 3, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(listed_ids(c.limit, c.offset), c.ids) << c.limit << " " << c.offset;
}

TEST_F(SessionRows, CountedListCountsEachSessionsOwnActivities) {
    // A session without activities has to stay in the list with a count of 0; a join that drops
    // unmatched rows would lose it. It is the older one, so it comes second.
    ASSERT_TRUE(db::upsert_session(db(), session("quiet", "2026-01-01")));
    ASSERT_TRUE(db::upsert_session(db(), session("busy", "2026-01-02")));
    ASSERT_TRUE(db::insert_activities_batch(db(), {activity("a1", "busy"), activity("a2", "busy")}));

    auto counted = *db::list_sessions_with_counts(db(), 10, 0);
    ASSERT_EQ(counted.size(), 2u);
    EXPECT_EQ(counted[0], (SessionWithCount{session("busy", "2026-01-02"), 2}));
    EXPECT_EQ(counted[1].activity_count, 0);
    // The count is written into the same flat object as the session's own fields, after them, and
    // absent metadata appears as null.
    std::string json = base::json::to_json(counted[1]);
    EXPECT_TRUE(json.ends_with(R"("source":"kerbwise","metadata":null,"activityCount":0})")) << json;
}

TEST_F(SessionRows, EndSessionSetsOnlyTheEndTime) {
    // Ending an unknown session succeeds and must not create a row for it.
    ASSERT_TRUE(db::end_session(db(), "nobody", "2026-12-15T21:00:00Z"));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM sessions"), "0");

    ASSERT_TRUE(db::upsert_session(db(), complete_session()));
    // The end time is kept as the text it was given, without a check that it is a time.
    ASSERT_TRUE(db::end_session(db(), "sess_1", "later"));
    RaceSession expected = complete_session();
    expected.ended_at = "later";
    EXPECT_EQ(*db::get_session(db(), "sess_1"), expected);
}

TEST_F(SessionRows, DeleteRemovesTheSessionWithEverythingRecordedForIt) {
    // Two sessions with one row each in all four tables, so a delete that takes too little or too
    // much changes a count.
    for (const char* id : {"gone", "kept"}) {
        ASSERT_TRUE(db::upsert_session(db(), session(id)));
        ASSERT_TRUE(db::insert_activity(db(), activity(std::string("act_") + id, id)));
        ASSERT_TRUE(db::upsert_lap(db(), lap(std::string("lap_") + id, id, 1)));
        ASSERT_TRUE(db::upsert_telemetry_file(db(), telemetry_file(std::string("tf_") + id, id, 1)));
    }
    // Joins the four counts into one text in the order sessions, activities, laps, telemetry
    // files: "2222" before the delete, "1111" once one session is gone with its rows.
    const std::string remaining =
        "SELECT (SELECT COUNT(*) FROM sessions) || (SELECT COUNT(*) FROM activities) || "
        "(SELECT COUNT(*) FROM lap_times) || (SELECT COUNT(*) FROM telemetry_files)";

    // A refusal half-way (a trigger stands in for a lock held past the busy time-out) rolls back what went
    // before.
    raw(db(), "CREATE TRIGGER refuse BEFORE DELETE ON activities BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    auto refused = db::delete_session(db(), "gone");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().to_string(), "Database error: refused");
    EXPECT_EQ(scalar(remaining), "2222");
    raw(db(), "DROP TRIGGER refuse");

    // Started after the refused attempt, so the line found below comes from the delete that went
    // through.
    base::log::Capture capture("trace");
    ASSERT_TRUE(db::delete_session(db(), "gone"));
    EXPECT_EQ(scalar(remaining), "1111");
    EXPECT_TRUE(capture.contains(base::log::Level::Debug, "activity_store::db",
                                 "Deleted session gone and all related data"));
    // Deleting is repeatable: a session already gone, or one that never existed, is a success that
    // touches no other row.
    EXPECT_TRUE(db::delete_session(db(), "gone"));
    EXPECT_TRUE(db::delete_session(db(), "never there"));
    EXPECT_EQ(scalar(remaining), "1111");
}

TEST_F(SessionRows, CountedListUsesTheStartAndSessionIndexes) {
    // Explains the very SQL the list runs, so the plan can't drift from the query. Column 3 of
    // each plan row holds the readable description.
    auto statement = *db().lock()->prepare("EXPLAIN QUERY PLAN " + db::list_sessions_with_counts_sql());
    std::string plan;
    while (*statement.step())
        plan += std::string(statement.text(3)) + "\n";
    // Walking the start index yields the sessions in order without a sort, and a covering index
    // lets the counting finish without reading the activities table. The wording is SQLite's own,
    // so a failure prints the whole plan.
    EXPECT_NE(plan.find("SCAN s USING INDEX idx_sessions_started"), std::string::npos) << plan;
    EXPECT_NE(plan.find("USING COVERING INDEX idx_activities_session"), std::string::npos) << plan;
}

} // namespace
