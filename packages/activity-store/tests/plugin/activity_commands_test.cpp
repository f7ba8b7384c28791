// Activity records through the plugin's commands: writes under the
// application's own source, the filtered reads, and the statistics and
// clean-up of the store.

#include "plugin_fixture.hpp"

#include <fmt/format.h>

namespace {

using activity_store::testing::PluginTest;

// Sends activity records through the plugin's commands as JSON and checks the answers, which come
// back as JSON text or as an error text. Each test begins with a started plugin and session "s1",
// because the foreign key refuses an activity without its session. Most checks read back through
// the commands; the stored source, which the write commands replace, is read straight from the
// table. Raw SQL is kept for states the commands cannot produce, such as an old insertion date or
// a dropped table.
class ActivityCommands : public PluginTest {
  protected:
    void SetUp() override {
        PluginTest::SetUp();
        start();
        store_session("s1");
    }

    // A column name cannot be a bound parameter, so it is formatted into the statement, while the
    // id is bound. Numbers come back as text, which is why involves_player is compared with "1". A
    // failed prepare or bind gives "no row", just as a missing id does.
    std::string column_of(const std::string& id, const std::string& column) const {
        auto statement =
            database().lock()->prepare(fmt::format("SELECT {} FROM activities WHERE id = ?1", column));
        if (!statement || !statement->bind(1, std::string_view(id)) || !*statement->step())
            return "no row";
        return std::string(statement->text(0));
    }

    // Keeps the order of the answer, so comparing the result checks the sorting as well as the
    // selection.
    std::vector<std::string> ids_of(const std::string& answer) const {
        std::vector<std::string> ids;
        for (const auto& record : nlohmann::json::parse(answer))
            ids.push_back(record["id"]);
        return ids;
    }
};

TEST_F(ActivityCommands, WritesCarryTheApplicationsOwnSource) {
    EXPECT_EQ(ok("activity_add", {{"activity", activity_json("a1", "s1")}}), "null");
    auto lower = activity_json("a2", "s1");
    // This source is accepted as one of the known values and then replaced, as the column check
    // below shows.
    lower["source"] = "brastow";
    EXPECT_EQ(ok("activity_upsert", {{"activity", lower}}), "null");
    auto batch = nlohmann::json::array({activity_json("a3", "s1"), activity_json("a4", "s1")});
    batch[1]["source"] = "import";
    EXPECT_EQ(ok("activity_add_batch", {{"activities", batch}}), "null");
    for (const char* id : {"a1", "a2", "a3", "a4"})
        EXPECT_EQ(column_of(id, "source"), "kerbwise") << id;
    EXPECT_EQ(column_of("a1", "involves_player"), "1");
    // A source that is none of the four is refused all the same.
    auto unknown = activity_json("a5", "s1");
    // The argument is parsed before the source is replaced, so a value that would have been
    // overwritten anyway still has to be a known one.
    unknown["source"] = "telvane";
    EXPECT_TRUE(refused("activity_add", {{"activity", unknown}}).starts_with("invalid args `activity`"));
}

TEST_F(ActivityCommands, WriteFailuresAnswerTheDatabasesText) {
    ok("activity_add", {{"activity", activity_json("a1", "s1")}});
    // activity_add is a plain insert: a second record with the same id is an error here, where
    // activity_upsert would merge it.
    EXPECT_EQ(refused("activity_add", {{"activity", activity_json("a1", "s1")}}),
              "Database error: UNIQUE constraint failed: activities.id");
    EXPECT_EQ(refused("activity_add", {{"activity", activity_json("a2", "no session")}}),
              "Database error: FOREIGN KEY constraint failed");
    // A batch is stored whole or not at all.
    EXPECT_EQ(refused("activity_add_batch",
                      {{"activities",
                        {activity_json("b1", "s1"), activity_json("b2", "s1"), activity_json("b1", "s1")}}}),
              "Database error: UNIQUE constraint failed: activities.id");
    // The whole list is parsed before the first insert, so b4, valid and ahead of the faulty
    // record, is not stored either.
    auto lacking = activity_json("b3", "s1");
    lacking.erase("importance");
    EXPECT_EQ(refused("activity_add_batch", {{"activities", {activity_json("b4", "s1"), lacking}}}),
              "invalid args `activities` for command `activity_add_batch`: missing field `importance`");
    EXPECT_EQ(ok("activity_add_batch", {{"activities", nlohmann::json::array()}}), "null");
    // Only a1 remains: the duplicate b1 undid b1 and b2, and the parse error kept b4 out.
    EXPECT_EQ(ids_of(ok("activity_get_session_activities", {{"sessionId", "s1"}})),
              std::vector<std::string>{"a1"});
}

TEST_F(ActivityCommands, UpsertMergesDescriptionDataAndTheHigherImportance) {
    auto first = activity_json("a1", "s1");
    first["importance"] = 2;
    ok("activity_upsert", {{"activity", first}});
    auto second = activity_json("a1", "s1");
    second["importance"] = 1;
    second["category"] = "flag";
    second["description"] = "Again";
    second["data"] = R"({"n":2})";
    ok("activity_upsert", {{"activity", second}});
    // The importance is the larger of 2 and 1, whichever came last. The category keeps its first
    // value although the second record sent "flag", while description and data come from the
    // second record.
    auto stored = nlohmann::json::parse(ok("activity_get_session_activities", {{"sessionId", "s1"}}))[0];
    EXPECT_EQ(stored["importance"], 2);
    EXPECT_EQ(stored["category"], "incident");
    EXPECT_EQ(stored["description"], "Again");
    EXPECT_EQ(stored["data"], R"({"n":2})");
}

TEST_F(ActivityCommands, QueriesFilterAndOrderBySessionTime) {
    store_session("s2");
    auto with = [&](std::string id, std::string session, double time, std::string category, int lap) {
        auto record = activity_json(std::move(id), std::move(session), time, std::move(category));
        record["lap"] = lap;
        return record;
    };
    // Stored out of time order and across two sessions, so the expected order b1, a5, a12, a30
    // (1.0, 5.5, 12.0, 30.0) can only come from sorting by session time.
    ok("activity_add_batch",
       {{"activities",
         {with("a30", "s1", 30.0, "incident", 3), with("a5", "s1", 5.5, "flag", 1),
          with("a12", "s1", 12.0, "position", 2), with("b1", "s2", 1.0, "incident", 1)}}});
    struct Row {
        nlohmann::json filter;
        std::vector<std::string> ids;
    };
    // An empty category list and playerOnly false put no condition on the rows. A lap range from 4
    // to 3 matches nothing and is no error. A limit of 2 after an offset of 1 gives the second and
    // third rows; a limit of -1 means no limit, but its offset still applies. An offset without a
    // limit is ignored, so all four rows come back.
    for (const Row& row : std::initializer_list<Row>{
             {nlohmann::json::object(), {"b1", "a5", "a12", "a30"}},
             {{{"sessionId", "s1"}, {"categories", nlohmann::json::array()}}, {"a5", "a12", "a30"}},
             {{{"categories", {"incident", "flag"}}, {"playerOnly", false}}, {"b1", "a5", "a30"}},
             {{{"lapStart", 4}, {"lapEnd", 3}}, {}},
             {{{"timeStart", 10}, {"sim", "i_racing"}}, {"a12", "a30"}},
             {{{"limit", 2}, {"offset", 1}}, {"a5", "a12"}},
             {{{"limit", -1}, {"offset", 2}}, {"a12", "a30"}},
             {{{"offset", 3}}, {"b1", "a5", "a12", "a30"}},
             {{{"source", "kerbwise"}, {"minImportance", 1}}, {"b1", "a5", "a12", "a30"}},
             {{{"source", "skimla"}}, {}},
             // The array form: all thirteen values in field order.
             {{"s2", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
               nullptr, nullptr},
              {"b1"}},
         })
        EXPECT_EQ(ids_of(ok("activity_query", {{"filter", row.filter}})), row.ids) << row.filter;
    EXPECT_EQ(ids_of(ok("activity_get_session_activities", {{"sessionId", "s1"}})),
              (std::vector<std::string>{"a5", "a12", "a30"}));
    // Each filter fails while being parsed: a simulator id in the wrong spelling, a fractional
    // lap, a single string where a list belongs, and an array form with twelve values instead of
    // thirteen.
    for (const nlohmann::json& filter :
         {nlohmann::json{{"sim", "iracing"}}, nlohmann::json{{"lapStart", 2.5}},
          nlohmann::json{{"categories", "flag"}},
          nlohmann::json::array({"s2", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr})})
        EXPECT_TRUE(refused("activity_query", {{"filter", filter}}).starts_with("invalid args `filter`"))
            << filter;
}

TEST_F(ActivityCommands, StatisticsOfASessionAndOfTheStore) {
    EXPECT_EQ(ok("activity_get_stats", {{"sessionId", "s1"}}),
              R"({"sessionId":"s1","totalActivities":0,"activitiesByCategory":[],"activitiesBySource":[],)"
              R"("totalLaps":0,"incidents":0,"positionChanges":0})");
    // The totalLaps of 7 comes from this record's lap number, not from the lap table: lapCount is
    // still 0 further down.
    auto later = activity_json("a3", "s1", 3.0, "lap");
    later["lap"] = 7;
    ok("activity_add_batch",
       {{"activities", {activity_json("a1", "s1"), activity_json("a2", "s1", 2.0), later}}});
    EXPECT_EQ(ok("activity_get_stats", {{"sessionId", "s1"}}),
              R"({"sessionId":"s1","totalActivities":3,"activitiesByCategory":[["incident",2],["lap",1]],)"
              R"("activitiesBySource":[["kerbwise",3]],"totalLaps":7,"incidents":2,"positionChanges":0})");

    auto db_stats = [&] { return nlohmann::json::parse(ok("activity_get_db_stats")); };
    auto before = db_stats();
    EXPECT_EQ(before["sessionCount"], 1);
    EXPECT_EQ(before["activityCount"], 3);
    EXPECT_EQ(before["lapCount"], 0);
    EXPECT_EQ(before["telemetryCount"], 0);
    EXPECT_EQ(before["dbSizeBytes"], static_cast<std::int64_t>(std::filesystem::file_size(db_path())));

    // Only rows inserted more than that many days ago go; a negative number
    // makes no date at all and deletes nothing.
    raw(database(), "UPDATE activities SET created_at = '2000-01-01 00:00:00' WHERE id = 'a1'");
    EXPECT_EQ(ok("activity_cleanup", {{"daysToKeep", -5}}), "0");
    // Only a1, dated back to 2000, is older than 30 days. The second call finds nothing left to
    // delete, because the other two were inserted during this test.
    EXPECT_EQ(ok("activity_cleanup", {{"daysToKeep", 30}}), "1");
    EXPECT_EQ(ok("activity_cleanup", {{"daysToKeep", 30}}), "0");
    auto after = db_stats();
    EXPECT_EQ(after["activityCount"], 2);
    // Cleaning up removes activities only; the session they belonged to stays.
    EXPECT_EQ(after["sessionCount"], 1);

    // The store's figures answer SQLite's own message, without a prefix.
    raw(database(), "DROP TABLE telemetry_files");
    EXPECT_EQ(refused("activity_get_db_stats"), "no such table: telemetry_files");
}

} // namespace
