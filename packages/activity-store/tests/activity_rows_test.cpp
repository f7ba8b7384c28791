// Activities in `activities`: the three writes, the filtered query with every
// value bound, the listing rule on odd rows, the statistics and the clean-up.

#include "activity_store/db/activity_rows.hpp"
#include "activity_store/db/session_rows.hpp"
#include "db_fixture.hpp"

#include <algorithm>

namespace {

using namespace activity_store;
using activity_store::testing::activity;
using activity_store::testing::session;
using activity_store::testing::StoreTest;

// Writes activities through the insert, batch and upsert functions and reads them back through the
// filtered query, on a database that already holds the sessions s1 and s2. Many checks go through
// ids(), which turns a query into one string, so selection and order are compared together.
// store_six() gives the query, statistics and clean-up tests a common set of rows, while raw SQL
// adds odd values and old insertion dates. The batch and clean-up cases run on one database, so
// what one case leaves behind is seen by the next.
class ActivityRows : public StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        ASSERT_TRUE(db::upsert_session(db(), session("s1")));
        ASSERT_TRUE(db::upsert_session(db(), session("s2")));
    }

    // Joins the ids in the order the query returns them, without a separator, which stays readable
    // for the one-letter ids of store_six(). A failed query gives its error text instead, so it
    // shows up in the comparison.
    std::string ids(const ActivityFilter& filter) const {
        auto records = db::query_activities(db(), filter);
        if (!records)
            return records.error().to_string();
        std::string out;
        for (const auto& record : *records)
            out += record.id;
        return out;
    }

    // Six activities over two sessions; by session time: e b c d a f.
    void store_six() {
        struct Row {
            const char* id;
            const char* session;
            double time;
            std::int32_t lap;
            const char* category;
            const char* type;
            std::int32_t importance;
            bool player;
            ActivitySource source;
        };
        // Listed by id, not by session time, so a query that returned insertion order would give
        // abcdef and fail. The category of f is spelled Incident with a capital: the type
        // off_track finds it, the category incident does not.
        const std::vector<Row> rows = {
            {"a", "s1", 30.0, 3, "incident", "off_track", 1, true, ActivitySource::Skimla},
            {"b", "s1", 5.5, 1, "position", "overtake", 2, false, ActivitySource::Kerbwise},
            {"c", "s1", 12.0, 2, "flag", "yellow_flag", 3, true, ActivitySource::Kerbwise},
            {"d", "s1", 20.0, 3, "incident", "contact", 0, false, ActivitySource::Skimla},
            {"e", "s2", 1.0, 1, "incident", "off_track", 2, true, ActivitySource::Kerbwise},
            {"f", "s2", 40.0, 4, "Incident", "off_track", 1, false, ActivitySource::Brastow},
        };
        std::vector<RaceActivityRecord> records;
        for (const auto& row : rows) {
            auto record = activity(row.id, row.session, row.time, row.category, row.lap);
            record.activity_type = row.type;
            record.importance = row.importance;
            record.involves_player = row.player;
            record.source = row.source;
            records.push_back(record);
        }
        ASSERT_TRUE(db::insert_activities_batch(db(), records));
    }
};

TEST_F(ActivityRows, BatchIsAllOrNothing) {
    ASSERT_TRUE(db::insert_activity(db(), activity("kept", "s1")));
    auto changed_kept = activity("kept", "s1");
    changed_kept.description = "changed";

    struct Case {
        std::string name;
        std::vector<RaceActivityRecord> batch;
        std::string result;
    };
    // In each failing case the faulty row comes last, behind rows that are fine by themselves, so
    // leftovers such as b1 and b2 would show if the batch stopped without undoing them.
    const std::vector<Case> cases = {
        {"empty", {}, "ok"},
        {"third repeats the first",
         {activity("b1", "s1"), activity("b2", "s1"), activity("b1", "s1")},
         "Database error: UNIQUE constraint failed: activities.id"},
        {"repeats a stored id",
         {activity("b3", "s1"), changed_kept},
         "Database error: UNIQUE constraint failed: activities.id"},
        {"session without a row",
         {activity("b4", "s1"), activity("b5", "ghost")},
         "Database error: FOREIGN KEY constraint failed"},
    };
    for (const auto& c : cases) {
        auto done = db::insert_activities_batch(db(), c.batch);
        EXPECT_EQ(done ? "ok" : done.error().to_string(), c.result) << c.name;
        EXPECT_EQ(ids({}), "kept") << c.name;
    }
    EXPECT_EQ(db::query_activities(db(), {})->front(), activity("kept", "s1"));
    // A failed batch has to end its transaction as well; one left open would take in later writes
    // on this connection.
    EXPECT_FALSE(db().lock()->in_transaction());
}

TEST_F(ActivityRows, PlainInsertRefusesRepeatsAndUpsertMerges) {
    auto first = activity("act_1", "s1");
    first.importance = 2;
    first.involves_player = false;
    ASSERT_TRUE(db::insert_activity(db(), first));
    // quote() turns each column into text, since joining a bare NULL with || would make the whole
    // result NULL. False is stored as 0, and the two unset fields as NULL.
    EXPECT_EQ(
        scalar(
            "SELECT quote(involves_player) || quote(track_position) || quote(replay_frame) FROM activities"),
        "0NULLNULL");
    EXPECT_EQ(db::insert_activity(db(), first).error().to_string(),
              "Database error: UNIQUE constraint failed: activities.id");

    // Same id, but session s2, importance 1 and other texts. The merge takes the new description
    // and data and keeps session s1 and importance 2, the larger of the two, so the expected
    // record is the first one with two fields replaced.
    auto lower = activity("act_1", "s2", 99.0, "flag");
    lower.timestamp = 5;
    lower.importance = 1;
    lower.description = "second";
    lower.data = R"({"n":2})";
    ASSERT_TRUE(db::upsert_activity(db(), lower));
    auto merged = first;
    merged.description = "second";
    merged.data = R"({"n":2})";
    EXPECT_EQ(db::query_activities(db(), {})->front(), merged);

    auto higher = lower;
    higher.importance = 3;
    ASSERT_TRUE(db::upsert_activity(db(), higher));
    EXPECT_EQ(db::query_activities(db(), {})->front().importance, 3);
    EXPECT_EQ(db::upsert_activity(db(), activity("act_2", "ghost")).error().to_string(),
              "Database error: FOREIGN KEY constraint failed");
}

TEST_F(ActivityRows, QueryCriteria) {
    store_six();
    auto with = [](auto set) {
        ActivityFilter filter;
        set(filter);
        return filter;
    };
    using V = std::vector<std::string>;
    struct Case {
        ActivityFilter filter;
        std::string ids;
    };
    // Results come in session time order: e 1.0, b 5.5, c 12.0, d 20.0, a 30.0, f 40.0. A sim
    // leaves the list as it is, and so does player_only = false, which means no restriction rather
    // than the rows without the player.
    const std::vector<Case> cases = {
        {{}, "ebcdaf"},
        {with([](auto& f) { f.sim = SimKind::RaceRoom; }), "ebcdaf"},
        {with([](auto& f) { f.session_id = "s1"; }), "bcda"},
        {with([](auto& f) {
             // An empty list counts as no criterion, not as a set that matches nothing.
             f.categories = V{};
             f.types = V{};
         }),
         "ebcdaf"},
        {with([](auto& f) { f.categories = V{"incident", "flag"}; }), "ecda"},
        {with([](auto& f) { f.categories = V{"x' OR '1'='1"}; }), ""},
        {with([](auto& f) { f.types = V{"off_track"}; }), "eaf"},
        {with([](auto& f) { f.min_importance = 2; }), "ebc"},
        {with([](auto& f) { f.player_only = true; }), "eca"},
        {with([](auto& f) { f.player_only = false; }), "ebcdaf"},
        {with([](auto& f) { f.source = ActivitySource::Kerbwise; }), "ebc"},
        {with([](auto& f) { f.lap_start = 3; }), "daf"},
        {with([](auto& f) {
             // Both lap bounds are inclusive: 3 to 3 selects lap 3, where d at 20.0 s comes before
             // a at 30.0 s.
             f.lap_start = 3;
             f.lap_end = 3;
         }),
         "da"},
        {with([](auto& f) {
             f.lap_start = 4;
             f.lap_end = 3;
         }),
         ""},
        {with([](auto& f) {
             f.time_start = 12.0;
             f.time_end = 30.0;
         }),
         "cda"},
        {with([](auto& f) {
             f.time_start = 30.0;
             f.time_end = 12.0;
         }),
         ""},
        {with([](auto& f) { f.limit = 0; }), ""},
        {with([](auto& f) { f.limit = -1; }), "ebcdaf"},
        {with([](auto& f) {
             f.limit = 2;
             f.offset = 1;
         }),
         "bc"},
        {with([](auto& f) { f.offset = 2; }), "ebcdaf"},
        {with([](auto& f) {
             // An offset counts only together with a limit; alone, in the case before, it is
             // ignored. To skip rows without capping the result, pass limit -1, which SQLite reads
             // as no limit: e and b are skipped here.
             f.limit = -1;
             f.offset = 2;
         }),
         "cdaf"},
        {with([](auto& f) {
             // In s1 the two categories leave b, d and a, and the player flag then drops b and d.
             f.session_id = "s1";
             f.categories = V{"incident", "position"};
             f.player_only = true;
             f.lap_start = 1;
             f.limit = 5;
             f.offset = 0;
         }),
         "a"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(ids(cases[i].filter), cases[i].ids) << "case " << i;
}

// Placeholder numbers and values must be built in step. Each category takes its own number, so the
// lap, ?3 with one category, becomes ?4 with two. The player criterion is a literal in the SQL and
// takes neither number nor value.
TEST_F(ActivityRows, QueryPlaceholdersFollowTheValues) {
    ActivityFilter filter;
    filter.session_id = "s1";
    filter.categories = std::vector<std::string>{"incident", "position"};
    filter.player_only = true;
    filter.lap_start = 1;
    filter.limit = 5;
    filter.offset = 0;
    auto query = db::build_activity_query(filter);
    EXPECT_EQ(query.sql.substr(query.sql.find(" FROM")),
              " FROM activities WHERE 1=1 AND session_id = ?1 AND category IN (?2,?3) AND involves_player = 1"
              " AND lap >= ?4 ORDER BY session_time ASC LIMIT ?5 OFFSET ?6");
    EXPECT_EQ(query.values,
              (std::vector<base::sqlite::Value>{std::string_view("s1"), std::string_view("incident"),
                                                std::string_view("position"), std::int64_t{1},
                                                std::int64_t{5}, std::int64_t{0}}));

    ActivityFilter one_session;
    one_session.session_id = "s1";
    // SQLite settles the plan when it prepares the statement, so the session id needs no bound
    // value. Column 3 of a plan row holds the readable description.
    auto statement = *db().lock()->prepare("EXPLAIN QUERY PLAN " + db::build_activity_query(one_session).sql);
    std::string plan;
    while (*statement.step())
        plan += std::string(statement.text(3)) + "\n";
    EXPECT_NE(plan.find("USING INDEX idx_activities_session"), std::string::npos) << plan;
}

// Rows another program wrote with values the reader does not take are left out.
TEST_F(ActivityRows, UnreadableRowsAreLeftOutOfTheQuery) {
    ASSERT_TRUE(db::insert_activity(db(), activity("good", "s1", 1.0)));
    const std::string columns =
        "(id, session_id, category, activity_type, timestamp, session_time, lap, replay_frame,"
        " description, source, data)";
    // Apart from odd_source, each row has one bad value: a frame with a fraction, data as a blob,
    // a description that is not UTF-8, a lap beyond 32 bits (3000000000 against 2147483647), a
    // timestamp as text. A row that came through would thus name the missing check.
    raw(db(), "INSERT INTO activities " + columns +
                  " VALUES "
                  "('real_frame', 's1', 'c', 't', 1, 2.0, 1, 1.5, 'd', 'skimla', '{}'),"
                  "('blob_data', 's1', 'c', 't', 1, 3.0, 1, NULL, 'd', 'skimla', x'7b7d'),"
                  "('bad_utf8', 's1', 'c', 't', 1, 4.0, 1, NULL, CAST(x'ff' AS TEXT), 'skimla', '{}'),"
                  "('wide_lap', 's1', 'c', 't', 1, 5.0, 3000000000, NULL, 'd', 'skimla', '{}'),"
                  "('text_stamp', 's1', 'c', 't', 'soon', 6.0, 1, NULL, 'd', 'skimla', '{}'),"
                  "('odd_source', 's1', 'c', 't', 1, 7, 1, NULL, 'd', 'Kerbwise', '{}');");
    EXPECT_EQ(ids({}), "goododd_source");
    auto odd = db::query_activities(db(), {})->back();
    // Source names are matched by exact case, so Kerbwise with a capital is unknown and reads as
    // Import; the row itself is kept.
    EXPECT_EQ(odd.source, ActivitySource::Import);
    EXPECT_EQ(odd.session_time, 7.0);
    // The filter compares the stored text, which is not "import".
    ActivityFilter imported;
    imported.source = ActivitySource::Import;
    EXPECT_EQ(ids(imported), "");
}

TEST_F(ActivityRows, SessionStatistics) {
    store_six();
    EXPECT_EQ(*db::get_session_stats(db(), "nobody"), (SessionStats{"nobody", 0, {}, {}, 0, 0, 0}));

    auto stats = *db::get_session_stats(db(), "s1");
    std::sort(stats.activities_by_category.begin(), stats.activities_by_category.end());
    std::sort(stats.activities_by_source.begin(), stats.activities_by_source.end());
    // The last three numbers are the highest lap (3), the incidents (a and d) and the position
    // changes (b).
    EXPECT_EQ(stats, (SessionStats{"s1",
                                   4,
                                   {{"flag", 1}, {"incident", 2}, {"position", 1}},
                                   {{"kerbwise", 2}, {"skimla", 2}},
                                   3,
                                   2,
                                   1}));

    auto mixed_case = *db::get_session_stats(db(), "s2");
    std::sort(mixed_case.activities_by_category.begin(), mixed_case.activities_by_category.end());
    EXPECT_EQ(mixed_case.activities_by_category, (std::vector<CountPair>{{"Incident", 1}, {"incident", 1}}));
    EXPECT_EQ(mixed_case.incidents, 1);
    EXPECT_EQ(mixed_case.position_changes, 0);
    // Laps 1 and 4 are stored, so this is the highest lap number, not the count of different laps,
    // which would be 2.
    EXPECT_EQ(mixed_case.total_laps, 4);
}

TEST_F(ActivityRows, CleanupDeletesWhatWasInsertedBeforeTheCutOff) {
    store_six();
    raw(db(), "UPDATE activities SET created_at = '2000-01-01 00:00:00' WHERE id = 'a';"
              "UPDATE activities SET created_at = datetime('now', '-10 days') WHERE id = 'b';"
              "UPDATE activities SET created_at = NULL WHERE id = 'c';");
    struct Case {
        std::int32_t days;
        std::int32_t deleted;
        std::string left;
    };
    // 30 days deletes a and leaves b, which is ten days old. A negative number deletes nothing,
    // although a cut-off five days ahead would cover the fresh rows. Repeating 30 finds nothing
    // more, and 5 then reaches b. c stays throughout, because a comparison with NULL is never
    // true.
    const std::vector<Case> cases = {
        {30, 1, "ebcdf"},
        {-5, 0, "ebcdf"},
        {30, 0, "ebcdf"},
        {5, 1, "ecdf"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(*db::cleanup_activities(db(), c.days), c.deleted) << c.days;
        EXPECT_EQ(ids({}), c.left) << c.days;
    }
}

} // namespace
