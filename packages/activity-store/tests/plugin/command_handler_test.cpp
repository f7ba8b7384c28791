// The plugin's command table and its dispatch: names, modes, the store that
// is or is not there, argument errors before anything else, and the order in
// which asynchronous calls run.

#include "activity_store/models/sim_kind.hpp"
#include "plugin_fixture.hpp"

#include <set>

namespace {

using namespace activity_store;
using activity_store::testing::PluginTest;

// Checks how a command call travels through the plugin: the name is looked up, the arguments are
// read, the store is looked for, and only then does the command run. The order shows in the error
// texts, since a bad argument is reported even when there is no store. The fixture starts the
// plugin with or without a store, and most tests are tables of calls with the exact answer
// expected. Asynchronous calls are issued together and must behave as a queue, while the simulator
// commands answer without any store.
constexpr std::string_view not_initialized = "Activity store not initialized";

TEST(CommandTable, EachNameOnceWithItsBodyNineOfThemSynchronous) {
    auto names = plugin::activity_command_names();
    // A set drops duplicates, so equal sizes mean that no name occurs twice.
    EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()).size(), names.size());
    std::set<std::string_view> sync;
    for (std::string_view name : names) {
        // The mode is an optional that is empty for a name without an entry. An empty one never
        // equals Sync, so such a name would fail the check below and stay out of the set.
        auto mode = plugin::activity_command_mode(name);
        EXPECT_TRUE(mode) << name;
        if (mode == plugin::CommandMode::Sync)
            sync.insert(name);
    }
    // Comparing the complete set catches a change in either direction: a command that becomes
    // synchronous as well as one that stops being so.
    EXPECT_EQ(sync, (std::set<std::string_view>{"activity_get_db_path", "sim_supports_feature",
                                                "sim_available_features", "sim_unavailable_features",
                                                "sim_get_all", "sim_display_name", "sim_from_string",
                                                "daemon_is_running", "daemon_get_status"}));
    // Exact names only.
    for (std::string_view other : {"activity_list", "Activity_list_sessions", "activity_list_sessions ", ""})
        EXPECT_FALSE(plugin::activity_command_mode(other)) << other;
}

TEST_F(PluginTest, NamesOutsideTheTableAreNotTaken) {
    start();
    EXPECT_EQ(refused("activity_list"), "not taken");
    // The arguments would suit the lower-case command, so the spelling of the name alone decides.
    EXPECT_EQ(refused("ACTIVITY_LIST_SESSIONS", {{"limit", 1}}), "not taken");
}

TEST_F(PluginTest, WithoutAStoreOnlyTheStoreCommandsRefuse) {
    start_without_store();
    struct Row {
        std::string_view command;
        nlohmann::json args;
        base::CommandResult answer;
    };
    const std::string not_init(not_initialized);
    // Without a store the role commands differ: asking whether this instance holds the role
    // answers false, releasing and renewing answer null, and only trying to take the role is
    // refused, with a text of its own. The database path is known even though the database could
    // not be opened, and the simulator names need no store at all.
    for (const Row& row : std::initializer_list<Row>{
             {"activity_list_sessions", {{"limit", 5}}, base::refuse(not_init)},
             {"activity_get_stats", {{"sessionId", "s"}}, base::refuse(not_init)},
             {"activity_get_db_stats", {}, base::refuse(not_init)},
             {"activity_delete_session", {{"sessionId", "s"}}, base::refuse(not_init)},
             {"activity_record_lap",
              {{"lap",
                {{"id", "l"}, {"sessionId", "s"}, {"lapNumber", 1}, {"isValid", true}, {"pitted", false}}}},
              base::refuse(not_init)},
             {"activity_init_telemetry", {{"sessionId", "s"}}, base::refuse(not_init)},
             {"activity_cleanup_telemetry", {{"daysToKeep", 3}}, base::refuse(not_init)},
             {"activity_is_initialized", {}, "false"},
             {"activity_is_detector", {}, "false"},
             {"activity_try_become_detector", {}, base::refuse("Coordinator not initialized")},
             {"activity_release_detector", {}, "null"},
             {"activity_heartbeat", {}, "null"},
             {"sim_display_name", {{"sim", "race_room"}}, "\"RaceRoom Racing Experience\""},
             {"activity_get_db_path", {}, nlohmann::json(db_path().string()).dump()},
             // The arguments are read before the store is looked for.
             {"activity_list_sessions",
              {{"limit", 2.5}},
              base::refuse(
                  "invalid args `limit` for command `activity_list_sessions`: invalid type: floating point "
                  "`2.5`, expected i32")},
         })
        EXPECT_EQ(call(row.command, row.args), row.answer) << row.command << " " << row.args;
    // The setup logged its failure and started nothing else.
    EXPECT_FALSE(state().store_slot->value);
    EXPECT_FALSE(std::filesystem::exists(m_home / "Orbel" / "telemetry"));
}

TEST_F(PluginTest, WithTheStoreTheSameCallsAnswer) {
    start();
    EXPECT_EQ(ok("activity_is_initialized"), "true");
    EXPECT_EQ(ok("activity_list_sessions", {{"limit", 5}}), "[]");
    // The path is the same text as without a store, so this answer says nothing about whether the
    // store opened; activity_is_initialized does.
    EXPECT_EQ(ok("activity_get_db_path"), nlohmann::json(db_path().string()).dump());
}

TEST_F(PluginTest, ArgumentsAreReadInTheTablesOrderWithExactTexts) {
    start();
    struct Row {
        std::string_view command;
        nlohmann::json args;
        std::string error;
    };
    // The texts tell three kinds of error apart. A missing key is named as missing, a value of the
    // wrong JSON type is an invalid type, and 2147483648, one above the largest i32, is an invalid
    // value because its type is right and only its range is not.
    for (const Row& row : std::initializer_list<Row>{
             {"activity_list_sessions",
              {},
              "invalid args `limit` for command `activity_list_sessions`: command activity_list_sessions "
              "missing "
              "required key limit"},
             {"activity_cleanup",
              {{"daysToKeep", 2147483648LL}},
              "invalid args `daysToKeep` for command `activity_cleanup`: invalid value: integer "
              "`2147483648`, "
              "expected i32"},
             // Both wrong: the first key read is the one reported.
             {"activity_end_session",
              {{"sessionId", 5}, {"endedAt", 6}},
              "invalid args `sessionId` for command `activity_end_session`: invalid type: integer `5`, "
              "expected a "
              "string"},
             {"activity_query",
              {{"filter", nullptr}},
              "invalid args `filter` for command `activity_query`: invalid type: null, expected struct "
              "ActivityFilter"},
             {"activity_add",
              {{"activity", nullptr}},
              "invalid args `activity` for command `activity_add`: invalid type: null, expected struct "
              "RaceActivityRecord"},
             {"activity_push_telemetry_batch",
              {{"sessionId", "s"}, {"samples", "none"}},
              "invalid args `samples` for command `activity_push_telemetry_batch`: invalid type: string "
              "\"none\", "
              "expected a sequence"},
         })
        EXPECT_EQ(refused(row.command, row.args), row.error) << row.command;
}

// The page issues its recording calls without awaiting them: they must run,
// and answer, in the order they were issued.
TEST_F(PluginTest, AsynchronousCallsRunInTheOrderTheyWereIssued) {
    start();
    store_session("s1");
    // The queue will hold 44 calls: one to set up telemetry, 40 samples, one activity and two
    // reads. The setup goes first, ahead of the samples for the same session.
    std::vector<std::pair<std::string, nlohmann::json>> calls{
        {"activity_init_telemetry", {{"sessionId", "s1"}}}};
    for (int i = 0; i < 40; ++i) {
        calls.push_back({"activity_push_telemetry",
                         {{"sessionId", "s1"}, {"sample", sample_json(1, 10.0f + i, i / 40.0f)}}});
    }
    calls.push_back({"activity_upsert", {{"activity", activity_json("act_1", "s1")}}});
    // The two reads come last because they prove the order: a read that overtook the writes before
    // it would miss the activity or some of the samples. The maximum of 1000 lies far above the 40
    // samples, so it cannot be what limits the count.
    calls.push_back({"activity_get_session_activities", {{"sessionId", "s1"}}});
    calls.push_back({"activity_get_live_telemetry", {{"sessionId", "s1"}, {"maxSamples", 1000}}});
    auto answers = issue(calls);
    ASSERT_EQ(answers.size(), calls.size());
    // Covers the 42 writes, indices 0 to 41; the answers of the two reads are checked separately.
    for (std::size_t i = 0; i + 2 < answers.size(); ++i)
        EXPECT_EQ(answers[i], "null") << i;
    EXPECT_NE(answers[answers.size() - 2].find("\"id\":\"act_1\""), std::string::npos);
    EXPECT_EQ(nlohmann::json::parse(answers.back()).size(), 40u);
}

TEST_F(PluginTest, SimulatorCatalogue) {
    start();
    struct Row {
        std::string_view command;
        nlohmann::json args;
        base::CommandResult answer;
    };
    // The expected text is built from the id list itself, so it follows that list's order. The
    // comma is added only once something stands after the opening bracket.
    std::string all_features = "[";
    for (std::string_view id : sim_feature_ids)
        all_features += (all_features.size() > 1 ? ",\"" : "\"") + std::string(id) + "\"";
    all_features += "]";
    // sim_from_string never refuses a text here: what it does not recognise, even an empty string,
    // becomes "other". The remaining commands take exact ids, so "i_racing" is right for them
    // although the lenient reading turns it into "other". Answers are compared as text, which
    // makes the order of the listed features part of the expectation.
    for (const Row& row : std::initializer_list<Row>{
             {"sim_get_all",
              {},
              R"(["i_racing","le_mans_ultimate","assetto_corsa_competizione","assetto_corsa","r_factor2",)"
              R"("automobilista2","dirt_rally_2","race_room","other"])"},
             {"sim_display_name", {{"sim", "other"}}, "\"Unknown\""},
             {"sim_from_string", {{"s", "IRacing"}}, "\"i_racing\""},
             {"sim_from_string", {{"s", "r3e"}}, "\"race_room\""},
             {"sim_from_string", {{"s", "le_mans_ultimate"}}, "\"le_mans_ultimate\""},
             // The lenient reading does not know most of its own ids.
             {"sim_from_string", {{"s", "i_racing"}}, "\"other\""},
             {"sim_from_string", {{"s", ""}}, "\"other\""},
             {"sim_supports_feature", {{"sim", "i_racing"}, {"feature", "replay_frame_seek"}}, "true"},
             {"sim_supports_feature",
              {{"sim", "assetto_corsa_competizione"}, {"feature", "replay_frame_seek"}},
              "false"},
             {"sim_available_features", {{"sim", "other"}}, "[]"},
             {"sim_unavailable_features", {{"sim", "other"}}, all_features},
             {"sim_available_features",
              {{"sim", "dirt_rally_2"}},
              R"(["sector_timing","telemetry_api","fuel_data","session_type"])"},
         })
        EXPECT_EQ(call(row.command, row.args), row.answer) << row.command << " " << row.args;
    // Ids are matched exactly; of two wrong arguments the first is reported.
    EXPECT_TRUE(refused("sim_display_name", {{"sim", "iracing"}})
                    .starts_with("invalid args `sim` for command `sim_display_name`: "));
    EXPECT_TRUE(refused("sim_supports_feature", {{"sim", "iracing"}, {"feature", "replay"}})
                    .starts_with("invalid args `sim` for command `sim_supports_feature`: "));
    EXPECT_TRUE(refused("sim_supports_feature", {{"sim", "i_racing"}, {"feature", "replay"}})
                    .starts_with("invalid args `feature` for command `sim_supports_feature`: "));
    // The two lists split the twenty features between them for every simulator.
    for (std::string_view sim : sim_kind_ids) {
        // The check is on the sizes: dirt_rally_2 has 4 available features, so 16 must be
        // unavailable, and "other" has none against all twenty.
        auto available = nlohmann::json::parse(ok("sim_available_features", {{"sim", sim}}));
        auto unavailable = nlohmann::json::parse(ok("sim_unavailable_features", {{"sim", sim}}));
        EXPECT_EQ(available.size() + unavailable.size(), sim_feature_count) << sim;
    }
}

} // namespace
