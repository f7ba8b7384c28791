// Simulators, sources and features: texts, aliases, JSON forms and the
// support matrix.

#include "activity_store/models/activity_source.hpp"
#include "activity_store/models/sim_kind.hpp"
#include "base/json/read.hpp"
#include "base/json/write.hpp"

#include <gtest/gtest.h>

namespace {

using namespace activity_store;

// Matching ignores letter case, so "IRACING" and "ir" both give IRacing, but spaces and
// underscores count: " iracing" with its leading space falls to Other. There is no error result,
// and unknown or empty text gives Other as well. Some JSON ids, such as `i_racing` and
// `race_room`, are not names here, while "Le_Mans_Ultimate" is.
TEST(SimKind, FromStrAliases) {
    struct Case {
        std::string text;
        SimKind sim;
    };
    const std::vector<Case> cases = {
        {"IRACING", SimKind::IRacing},
        {"ir", SimKind::IRacing},
        {" iracing", SimKind::Other},
        {"i_racing", SimKind::Other},
        {"Le_Mans_Ultimate", SimKind::LeMansUltimate},
        {"Dirt_Rally_2", SimKind::DirtRally2},
        {"race_room", SimKind::Other},
        {"r_factor2", SimKind::Other},
        {"assetto_corsa", SimKind::Other},
        {"assetto_corsa_competizione", SimKind::Other},
        {"RaceRoom", SimKind::RaceRoom},
        {"", SimKind::Other},
        {"unknown", SimKind::Other},
        {"other", SimKind::Other},
        {"automobilista2", SimKind::Automobilista2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sim_kind_from_str(c.text), c.sim) << c.text;
}

// The loop would still pass if a code changed in the writer and the reader together, so the
// literals below it pin some of the texts. Other takes part in the round trip too: its code is
// "unknown", which reads back as Other.
TEST(SimKind, DatabaseCodesRoundTripAndNamesAreFixed) {
    for (SimKind sim : all_sim_kinds())
        EXPECT_EQ(sim_kind_from_str(database_code(sim)), sim) << database_code(sim);
    EXPECT_EQ(database_code(SimKind::Other), "unknown");
    EXPECT_EQ(display_name(SimKind::DirtRally2), "Dirt Rally 2.0");
    EXPECT_EQ(display_name(SimKind::RaceRoom), "RaceRoom Racing Experience");
    EXPECT_EQ(base::json::to_json(all_sim_kinds()[0]), "\"i_racing\"");
}

// Unlike the simulator lookup, this one is case-sensitive and returns an empty result for text it
// does not know, even for a trailing space.
TEST(ActivitySource, ExactIdsOnly) {
    EXPECT_EQ(activity_source_from_str("import"), ActivitySource::Import);
    for (const char* text : {"Import", "IMPORT", "import ", ""})
        EXPECT_FALSE(activity_source_from_str(text)) << text;
    // The lookup for stored text has no empty result: an unknown id becomes Import.
    EXPECT_EQ(activity_source_from_stored("weird"), ActivitySource::Import);
    EXPECT_EQ(display_name(ActivitySource::Kerbwise), "Kerbwise");
}

const std::string all_sim_ids =
    "`i_racing`, `le_mans_ultimate`, `assetto_corsa_competizione`, `assetto_corsa`, "
    "`r_factor2`, `automobilista2`, `dirt_rally_2`, `race_room`, `other`";

// Folds both outcomes into one string so that a table needs a single result column. The text must
// be well-formed JSON, because nlohmann's parse throws on a syntax error before from_value sees
// anything.
template <class E>
std::string read_error(const std::string& json) {
    auto value = base::json::from_value<E>(nlohmann::json::parse(json));
    return value ? std::string(base::json::id_of(*value)) : "error: " + value.error().message;
}

TEST(Enumerations, JsonForms) {
    struct Case {
        std::string json;
        std::string result;
    };
    // A variant is either its id as a string or a map with that id as the single key and null as
    // the value. The key is resolved first, so {"race_room":1} complains about the 1, while an
    // empty map and a map with two keys get the same message.
    const std::vector<Case> sim_cases = {
        {R"("i_racing")", "i_racing"},
        {R"("I_RACING")", "error: unknown variant `I_RACING`, expected one of " + all_sim_ids},
        {R"({"race_room":null})", "race_room"},
        {R"({"race_room":1})", "error: invalid type: integer `1`, expected unit"},
        {R"({})", "error: invalid value: map, expected map with a single key"},
        {R"({"race_room":null,"other":null})", "error: invalid value: map, expected map with a single key"},
        {"5", "error: invalid type: integer `5`, expected string or map"},
        {"null", "error: invalid type: null, expected string or map"},
        {"[]", "error: invalid type: sequence, expected string or map"},
    };
    for (const auto& c : sim_cases)
        EXPECT_EQ(read_error<SimKind>(c.json), c.result) << c.json;

    EXPECT_EQ(read_error<ActivitySource>(R"("Kerbwise")"),
              "error: unknown variant `Kerbwise`, expected one of `skimla`, `kerbwise`, `brastow`, `import`");
    EXPECT_EQ(read_error<SimFeature>(R"("fuel_data")"), "fuel_data");
    // The literal converts to a JSON string value here and is not parsed as JSON text, hence no
    // inner quotes.
    EXPECT_EQ(static_cast<int>(*base::json::from_value<SimFeature>("fuel_data")), 5);
    EXPECT_EQ(read_error<SimFeature>(R"({"track_map":null})"), "track_map");
    EXPECT_EQ(read_error<SimFeature>(R"({"track_map":true})"),
              "error: invalid type: boolean `true`, expected unit");
    // Joins the ids in declaration order as the message prints them, with the comma before each id
    // but the first: `a`, then `a`, `b`.
    std::string twenty;
    for (auto id : sim_feature_ids)
        twenty += (twenty.empty() ? "`" : ", `") + std::string(id) + "`";
    for (const char* text : {"Fuel_Data", "fuelData", ""})
        EXPECT_EQ(read_error<SimFeature>("\"" + std::string(text) + "\""),
                  "error: unknown variant `" + std::string(text) + "`, expected one of " + twenty);
}

TEST(SimKind, SupportMatrixCounts) {
    // Indexed by the enumerator's numeric value, so the order must follow the enum and a new
    // simulator needs its own entry; operator[] does not check the range. Dirt Rally 2 is value 6
    // and has 4 features, the four listed further down.
    const std::vector<std::size_t> counts = {20, 16, 17, 11, 15, 14, 4, 12, 0};
    for (SimKind sim : all_sim_kinds()) {
        auto available = available_features(sim);
        auto unavailable = unavailable_features(sim);
        EXPECT_EQ(available.size(), counts[static_cast<std::size_t>(sim)]) << display_name(sim);
        EXPECT_EQ(available.size() + unavailable.size(), sim_feature_count);
    }
    EXPECT_EQ(base::json::to_json(available_features(SimKind::DirtRally2)),
              R"(["sector_timing","telemetry_api","fuel_data","session_type"])");
    EXPECT_EQ(base::json::to_json(available_features(SimKind::Other)), "[]");
    constexpr auto every_feature = all_sim_features();
    // The comparison covers order as well as content: the full list comes back in the order of
    // all_sim_features.
    EXPECT_EQ(available_features(SimKind::IRacing),
              std::vector<SimFeature>(every_feature.begin(), every_feature.end()));
    EXPECT_TRUE(supports(SimKind::AssettoCorsaCompetizione, SimFeature::OfficialResults));
    EXPECT_FALSE(supports(SimKind::LeMansUltimate, SimFeature::IncidentTracking));
}

} // namespace
