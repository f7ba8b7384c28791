// Strict decoding of the statistics service's records and their written form
// for the page, through the commands that answer them.

#include "kerbwise/iracing/iracing_commands.hpp"
#include "support/command_harness.hpp"
#include "support/service_double.hpp"

#include <gtest/gtest.h>

namespace {

// Expected for each refused body below. The text names no field, so a test case must differ from
// an accepted body in one respect to show what was refused.
constexpr const char* parse_failure = "Failed to parse response: error decoding response body";

class StatisticsRecords : public ::testing::Test {
  protected:
    // Registration comes first, with the service double's own address as the server, and a failure
    // here ends the test before its body runs. Signing in gives the session a token before a
    // command is invoked.
    void SetUp() override {
        ASSERT_TRUE(kerbwise::iracing::provide_iracing_commands(
            app.router, {maker.base_url(), kerbwise::testing::quick_client_options()}, app.session_token));
        app.sign_in("tok");
    }

    // The reply is set before the command runs, because the command sends its request during
    // invoke. The status is 200 throughout, so a refusal comes from decoding the body and not from
    // the HTTP status.
    base::CommandResult answer(const char* command, const std::string& path, std::string body,
                               nlohmann::json args = nlohmann::json::object()) {
        maker.reply("GET", "/api/iracing" + path, {200, std::move(body)});
        return app.invoke(command, std::move(args));
    }

    // Declared before the harness and so destroyed after it: the server is still there while the
    // commands that call it are torn down.
    kerbwise::testing::ServiceDouble maker;
    kerbwise::testing::CommandHarness app;
};

// Builds a list of one record. `wins` is pasted in as raw JSON, so it can be a number, null or a
// quoted string; `extra` follows the last value and must bring its own leading comma.
std::string career(const std::string& wins, const std::string& extra = "") {
    return R"([{"categoryName":"Oval","categoryId":1,"starts":1,"wins":)" + wins +
           R"(,"top5":0,"poles":0,"avgStartPosition":1,"avgFinishPosition":2.5,"laps":3,"lapsLed":0,)"
           R"("avgIncidents":0.5,"winPercentage":100)" +
           extra + "}]";
}

TEST_F(StatisticsRecords, CareerIntegersAreIntegersAndFloatsAnyNumber) {
    // The answer is written anew from the decoded record: categoryId moves ahead of categoryName,
    // the unknown key is dropped, and whole numbers in float fields gain a fraction, so 1 becomes
    // 1.0 and 100 becomes 100.0.
    EXPECT_EQ(
        answer("iracing_get_career_stats", "/stats/member_career", career("1", R"(,"extra":{"a":[1]})")),
        R"([{"categoryId":1,"categoryName":"Oval","starts":1,"wins":1,"top5":0,"poles":0,"avgStartPosition":1.0,)"
        R"("avgFinishPosition":2.5,"laps":3,"lapsLed":0,"avgIncidents":0.5,"winPercentage":100.0}])");
    // An integer field refuses 3.0 and 1e0 although their values are whole, because they are
    // written as floats. 2147483648 is one more than a signed 32-bit integer holds.
    for (std::string wins : {"3.0", "1e0", "2147483648", "null", "\"1\""})
        EXPECT_EQ(answer("iracing_get_career_stats", "/stats/member_career", career(wins)),
                  base::refuse(parse_failure))
            << wins;
    EXPECT_EQ(
        answer("iracing_get_career_stats", "/stats/member_career", career("1", R"(,"categoryName":"Road")")),
        base::refuse(parse_failure)); // a key twice
    // Dropping the first and last character of career("1") removes its brackets, so the complete
    // record can stand before an incomplete one in a new list.
    EXPECT_EQ(answer("iracing_get_career_stats", "/stats/member_career",
                     "[" + career("1").substr(1, career("1").size() - 2) + R"(,{"categoryName":"x"}])"),
              base::refuse(parse_failure)); // one bad element fails the list
}

TEST_F(StatisticsRecords, BestsWithOptionalTimes) {
    // The first record leaves out bestQualifyTime and has null for bestRaceLapTime; both are
    // written as null. The second has its keys in another order and comes out in the same fixed
    // order as the first.
    EXPECT_EQ(
        answer(
            "iracing_get_member_bests", "/stats/member_bests",
            R"([{"trackId":1,"trackName":"Spa","carId":2,"carName":"GT3","bestLapTime":1372345,)"
            R"("bestRaceLapTime":null,"eventDate":"2024-05-01"},)"
            R"({"eventDate":"d","bestQualifyTime":1,"bestRaceLapTime":2,"bestLapTime":3,"carName":"c","carId":4,"trackName":"t","trackId":5}])"),
        R"([{"trackId":1,"trackName":"Spa","carId":2,"carName":"GT3","bestLapTime":1372345,"bestQualifyTime":null,)"
        R"("bestRaceLapTime":null,"eventDate":"2024-05-01"},{"trackId":5,"trackName":"t","carId":4,"carName":"c",)"
        R"("bestLapTime":3,"bestQualifyTime":1,"bestRaceLapTime":2,"eventDate":"d"}])");
    // bestLapTime is not one of the optional times, so null there fails the record.
    EXPECT_EQ(
        answer(
            "iracing_get_member_bests", "/stats/member_bests",
            R"([{"trackId":1,"trackName":"Spa","carId":2,"carName":"GT3","bestLapTime":null,"eventDate":"x"}])"),
        base::refuse(parse_failure));
}

TEST_F(StatisticsRecords, RecentRaces) {
    // Keys stand in the written order and without blanks, so the same text serves as reply and
    // expected answer. The subsessionId needs more than 32 bits, and iRatingChange may be
    // negative.
    const std::string race =
        R"({"subsessionId":70000000001,"seasonId":4500,"seriesName":"IMSA","trackName":"Road Atlanta",)"
        R"("carName":"GTP","startPosition":5,"finishPosition":1,"incidents":2,"lapsComplete":30,)"
        R"("lapsLed":12,"strengthOfField":2500,"iRatingChange":-37,"newIRating":2463,)"
        R"("sessionStartTime":"2024-06-01T18:00:00Z","winnerName":"Me"})";
    EXPECT_EQ(answer("iracing_get_recent_races", "/stats/member_recent_races", "[" + race + "]"),
              "[" + race + "]");
    std::string out_of_range = race;
    // The 17 characters replaced are the key with its quotes, the colon and the digit 5. The new
    // value is one past the signed 32-bit range, which subsessionId may exceed but startPosition
    // may not.
    out_of_range.replace(out_of_range.find("\"startPosition\":5"), 17, "\"startPosition\":2147483648");
    EXPECT_EQ(answer("iracing_get_recent_races", "/stats/member_recent_races", "[" + out_of_range + "]"),
              base::refuse(parse_failure));
}

TEST_F(StatisticsRecords, ProfilesWithLicences) {
    const std::string licence =
        R"({"categoryId":2,"categoryName":"Road","licenseLevel":18,"licenseLevelName":"A 3.45",)"
        R"("safetyRating":3,"iRating":2463,"color":"0153db"})";
    // Here `extra` goes in front of the licenses key, so it must end with a comma, unlike the one
    // in career.
    auto profile = [&](std::string licences, std::string extra = "") {
        return R"({"custId":123456,"displayName":"A Driver","clubName":"Benelux","memberSince":"2019-01-01",)"
               R"("lastLogin":"2024-06-01",)" +
               extra + R"("licenses":)" + licences + "}";
    };
    // An unknown key is skipped with everything nested in it, and a safetyRating of 3 is written
    // as 3.0.
    EXPECT_EQ(
        answer("iracing_get_profile", "/member/profile", profile("[" + licence + "]", R"("x":{"y":[{}]},)")),
        R"({"custId":123456,"displayName":"A Driver","clubName":"Benelux","memberSince":"2019-01-01",)"
        R"("lastLogin":"2024-06-01","licenses":[{"categoryId":2,"categoryName":"Road","licenseLevel":18,)"
        R"("licenseLevelName":"A 3.45","safetyRating":3.0,"iRating":2463,"color":"0153db"}]})");
    // An empty list is a valid value and stays a list in the answer.
    EXPECT_EQ(answer("iracing_get_profile", "/member/profile", profile("[]")),
              R"({"custId":123456,"displayName":"A Driver","clubName":"Benelux","memberSince":"2019-01-01",)"
              R"("lastLogin":"2024-06-01","licenses":[]})");
    std::string no_colour = licence;
    // Removes 17 characters, from the comma before the key through the closing quote of its value,
    // so the rest is still valid JSON and just the field is missing.
    no_colour.erase(no_colour.find(",\"color\""), 17);
    std::string fraction = licence;
    fraction.replace(fraction.find("2463"), 4, "2463.5");
    // In order: null for the list, a licence without its color, a fractional iRating, a profile
    // wrapped in a list, null for a text field, and no lastLogin.
    for (
        const std::string& bad :
        {profile("null"), profile("[" + no_colour + "]"), profile("[" + fraction + "]"),
         "[" + profile("[]") + "]",
         std::string(
             R"({"custId":1,"displayName":"A","clubName":null,"memberSince":"s","lastLogin":"l","licenses":[]})"),
         std::string(R"({"custId":1,"displayName":"A","clubName":"C","memberSince":"s","licenses":[]})")})
        EXPECT_EQ(answer("iracing_get_profile", "/member/profile", bad), base::refuse(parse_failure)) << bad;
}

TEST_F(StatisticsRecords, DriverSearchResults) {
    nlohmann::json args{{"searchTerm", "driver"}};
    // Both records come out with the same four keys in the same order, whatever order or extra
    // keys the service sent.
    EXPECT_EQ(answer("iracing_search_drivers", "/lookup/drivers",
                     R"([{"custId":1,"displayName":"A","clubName":"C","countryCode":"NL","extra":1},)"
                     R"({"countryCode":"DE","clubName":"D","displayName":"B","custId":2}])",
                     args),
              R"([{"custId":1,"displayName":"A","clubName":"C","countryCode":"NL"},)"
              R"({"custId":2,"displayName":"B","clubName":"D","countryCode":"DE"}])");
    EXPECT_EQ(answer("iracing_search_drivers", "/lookup/drivers", "[]", args), "[]");
    // The list must be the outermost value, so an object around it is refused, and a number in
    // quotes is not converted for custId.
    for (const char* bad :
         {R"({"results":[]})", R"([{"custId":"1","displayName":"A","clubName":"C","countryCode":"NL"}])"})
        EXPECT_EQ(answer("iracing_search_drivers", "/lookup/drivers", bad, args), base::refuse(parse_failure))
            << bad;
}

} // namespace
