// The racing-statistics commands against a stand-in for the maker's server:
// the URL and the one header each sends, the token copy, every failure text,
// strict decoding of the answers, and the locks held across each request.

#include "kerbwise/iracing/iracing_commands.hpp"
#include "support/command_harness.hpp"
#include "support/loopback_server.hpp"
#include "support/service_double.hpp"

#include <gtest/gtest.h>

namespace {

using kerbwise::testing::Reply;
using kerbwise::testing::ReplyEnding;
using nlohmann::json;

// What the service sends. It differs from career_answer in one place: winPercentage is 50 here and
// 50.0 there.
constexpr const char* career =
    R"([{"categoryId":2,"categoryName":"Road","starts":40,"wins":3,"top5":12,"poles":2,"avgStartPosition":6.5,)"
    R"("avgFinishPosition":5.25,"laps":900,"lapsLed":80,"avgIncidents":3.1,"winPercentage":50}])";
// The same record after decoding and rewriting. A command that passed the body through unread
// would fail the comparison on the last number.
constexpr const char* career_answer =
    R"([{"categoryId":2,"categoryName":"Road","starts":40,"wins":3,"top5":12,"poles":2,"avgStartPosition":6.5,)"
    R"("avgFinishPosition":5.25,"laps":900,"lapsLed":80,"avgIncidents":3.1,"winPercentage":50.0}])";

// Gives each test its own server double and a router whose commands point at it. Tests start
// signed out, and the career reply set up here stands until a test replaces it.
class RacingStatistics : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(kerbwise::iracing::provide_iracing_commands(
            app.router, {maker.base_url(), kerbwise::testing::quick_client_options()}, app.session_token));
        maker.reply("GET", "/api/iracing/stats/member_career", {200, career});
    }

    // Declared before app, so it is destroyed after it: the server outlasts the commands and the
    // HTTP client that talk to it.
    kerbwise::testing::ServiceDouble maker;
    kerbwise::testing::CommandHarness app;
};

// Covers the three states in turn: never signed in, signed in, and signed out again after a
// request has left a token copy in the client state. The last step shows that a later sign-in
// replaces the copy.
TEST_F(RacingStatistics, SignedOutSendsNothingAndForgetsTheCopy) {
    EXPECT_EQ(app.invoke("iracing_get_career_stats"),
              base::refuse("Not authenticated. Please log in to use iRacing features."));
    app.sign_in("first");
    EXPECT_EQ(app.invoke("iracing_get_career_stats"), career_answer);
    EXPECT_EQ(maker.last_request().header("Authorization"), "Bearer first");
    ASSERT_EQ(app.invoke("clear_auth_token"), "null");
    // The search term is valid, so the refusal can only come from the missing session and not from
    // the argument check.
    EXPECT_EQ(app.invoke("iracing_search_drivers", {{"searchTerm", "x"}}),
              base::refuse("Not authenticated. Please log in to use iRacing features."));
    // Three statistics commands have run by now, and only the signed-in one reached the server.
    EXPECT_EQ(maker.requests().size(), 1u);
    app.sign_in("second");
    EXPECT_EQ(app.invoke("iracing_get_career_stats"), career_answer);
    EXPECT_EQ(maker.last_request().header("Authorization"), "Bearer second");
}

// Checks the exact target each command builds, from absent, null and extreme ids to text that
// needs encoding, and that nothing but a bare GET with the bearer header goes out.
TEST_F(RacingStatistics, AddressesAndTheOneHeader) {
    app.sign_in("tok");
    // An empty array is a full answer for the list commands, so these replies decode without any
    // record.
    for (const char* path : {"/api/iracing/stats/member_bests", "/api/iracing/stats/member_recent_races",
                             "/api/iracing/lookup/drivers"})
        maker.reply("GET", path, {200, "[]"});
    // The profile decodes as one object, so "[]" would be refused here; its licence list may be
    // empty.
    maker.reply(
        "GET", "/api/iracing/member/profile",
        {200,
         R"({"custId":1,"displayName":"A","clubName":"C","memberSince":"2019","lastLogin":"x","licenses":[]})"});
    struct Case {
        const char* command;
        json args;
        const char* target;
    };
    // A null custId behaves like a missing one, while 0 and -5 are sent as they are, since the
    // client sets no range of its own. 9223372036854775807 is the largest signed 64-bit value; the
    // next test shows one more being refused.
    const std::vector<Case> cases = {
        {"iracing_get_career_stats", json::object(), "/api/iracing/stats/member_career"},
        {"iracing_get_career_stats", {{"custId", nullptr}}, "/api/iracing/stats/member_career"},
        {"iracing_get_career_stats", {{"custId", 0}}, "/api/iracing/stats/member_career?cust_id=0"},
        {"iracing_get_member_bests", {{"custId", -5}}, "/api/iracing/stats/member_bests?cust_id=-5"},
        {"iracing_get_recent_races",
         {{"custId", 9223372036854775807}},
         "/api/iracing/stats/member_recent_races?cust_id=9223372036854775807"},
        {"iracing_get_profile", {{"custId", 123456}}, "/api/iracing/member/profile?cust_id=123456"},
        {"iracing_get_profile", json::object(), "/api/iracing/member/profile"},
        {"iracing_search_drivers",
         {{"searchTerm", "fast driver"}},
         "/api/iracing/lookup/drivers?search_term=fast+driver"},
        {"iracing_search_drivers", {{"searchTerm", ""}}, "/api/iracing/lookup/drivers?search_term="},
        {"iracing_search_drivers",
         {{"searchTerm", " caf\xC3\xA9 "}},
         "/api/iracing/lookup/drivers?search_term=+caf%C3%A9+"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(app.invoke(c.command, c.args)) << c.command << c.args.dump();
        // Read straight after the call, because the next case's request would take its place.
        auto seen = maker.last_request();
        EXPECT_EQ(seen.target, c.target);
        EXPECT_EQ(seen.method, "GET");
        EXPECT_EQ(seen.header("Authorization"), "Bearer tok");
        EXPECT_FALSE(seen.has_header("Content-Type"));
        EXPECT_TRUE(seen.body.empty());
    }
}

TEST_F(RacingStatistics, ArgumentsTheBridgeRefusesNeverReachTheServer) {
    // Signed in, so that a command which let a bad argument through would really send a request
    // and be caught by the check at the end.
    app.sign_in("tok");
    struct Case {
        const char* command;
        json args;
        const char* error;
    };
    // For custId: a fraction, a number written as a string, and an integer one above the signed
    // 64-bit range, which is called an invalid value and not an invalid type. For searchTerm: a
    // missing key and a wrong type.
    const std::vector<Case> cases = {
        {"iracing_get_career_stats",
         {{"custId", 1.5}},
         "invalid args `custId` for command `iracing_get_career_stats`: invalid type: floating point `1.5`, "
         "expected i64"},
        {"iracing_get_profile",
         {{"custId", "123"}},
         "invalid args `custId` for command `iracing_get_profile`: invalid type: string \"123\", expected "
         "i64"},
        {"iracing_get_member_bests",
         {{"custId", 9223372036854775808u}},
         "invalid args `custId` for command `iracing_get_member_bests`: invalid value: integer "
         "`9223372036854775808`, expected i64"},
        {"iracing_search_drivers", json::object(),
         "invalid args `searchTerm` for command `iracing_search_drivers`: command iracing_search_drivers "
         "missing required key searchTerm"},
        {"iracing_search_drivers",
         {{"searchTerm", 5}},
         "invalid args `searchTerm` for command `iracing_search_drivers`: invalid type: integer `5`, "
         "expected a string"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app.invoke(c.command, c.args), base::refuse(c.error)) << c.args.dump();
    // The double keeps every request it has seen, so one check after the loop covers all the
    // cases.
    EXPECT_TRUE(maker.requests().empty());
}

// Takes one command through the order in which an answer is judged: status first, then the
// transfer, then strict decoding. The session is valid throughout, so each text comes from the
// reply alone.
TEST_F(RacingStatistics, StatusesAndUnreadableAnswers) {
    app.sign_in("tok");
    const std::string parse_failure = "Failed to parse response: error decoding response body";
    struct Case {
        Reply reply;
        base::CommandResult answer;
    };
    // Failure bodies are turned into UTF-8: under ISO-8859-1, FC becomes C3 BC and DF becomes C3
    // 9F, while a stray FF with no charset becomes the replacement character EF BF BD. The
    // literals break before "e" because a hex escape would take it as another digit. Among the 200
    // answers, white space around the array is accepted and dropped from the result, but text
    // after it, an object in place of the array, or numbers in place of records are refused.
    const std::vector<Case> cases = {
        {{401, "token revoked", "text/plain"}, base::refuse("Session expired. Please log in again.")},
        {{404, ""}, base::refuse("iRacing API error: ")},
        {{500, "oops", "text/plain"}, base::refuse("iRacing API error: oops")},
        {{502,
          "Gr\xFC\xDF"
          "e",
          "text/plain; charset=ISO-8859-1"},
         base::refuse("iRacing API error: Gr\xC3\xBC\xC3\x9F"
                      "e")},
        {{503, "a\xFF", "text/plain"}, base::refuse("iRacing API error: a\xEF\xBF\xBD")},
        {{302, "moved", "text/plain"}, base::refuse("iRacing API error: moved")},
        {{204, ""}, base::refuse(parse_failure)},
        {{200, ""}, base::refuse(parse_failure)},
        {{200, " [] \n"}, "[]"},
        {{200, "[] x"}, base::refuse(parse_failure)},
        {{200, R"({"items":[]})"}, base::refuse(parse_failure)},
        {{200, "[1,2]"}, base::refuse(parse_failure)},
        {{200, "[]", "application/json", ReplyEnding::CutMidBody},
         base::refuse("Failed to parse response: transfer closed with 1 bytes remaining to read")},
    };
    for (const auto& c : cases) {
        // Replaces the reply for the same path, so each case sees only its own answer.
        maker.reply("GET", "/api/iracing/stats/member_career", c.reply);
        EXPECT_EQ(app.invoke("iracing_get_career_stats"), c.answer) << c.reply.status << " " << c.reply.body;
    }
}

// Failures without any HTTP response, where the text comes from the command's own prefix and the
// full URL, followed by one where the request cannot be built at all.
TEST_F(RacingStatistics, NoResponseNamesTheAddress) {
    kerbwise::testing::HangUpListener hang_up;
    // An address nobody listens on and a listener that hangs up must read the same to the page, so
    // both run through the same checks.
    for (const std::string& base : {desktop::testing::address_without_listener(), hang_up.base_url()}) {
        // A separate harness is needed because the base address is fixed when the commands are
        // registered; the fixture's own commands point at maker.
        kerbwise::testing::CommandHarness elsewhere;
        ASSERT_TRUE(kerbwise::iracing::provide_iracing_commands(
            elsewhere.router, {base, kerbwise::testing::quick_client_options()}, elsewhere.session_token));
        elsewhere.sign_in("tok");
        EXPECT_EQ(elsewhere.invoke("iracing_get_member_bests", {{"custId", 7}}),
                  base::refuse("Failed to get member bests: error sending request for url (" + base +
                               "/api/iracing/stats/member_bests?cust_id=7)"));
        // The message shows the encoded form, "a+b", since it quotes the URL as it was to be sent.
        EXPECT_EQ(elsewhere.invoke("iracing_search_drivers", {{"searchTerm", "a b"}}),
                  base::refuse("Failed to search drivers: error sending request for url (" + base +
                               "/api/iracing/lookup/drivers?search_term=a+b)"));
        // Called without arguments, these build no query, so the quoted URL ends at the path with
        // no "?".
        for (auto [command, prefix] : std::vector<std::pair<std::string, std::string>>{
                 {"iracing_get_career_stats", "Failed to get career stats: "},
                 {"iracing_get_recent_races", "Failed to get recent races: "},
                 {"iracing_get_profile", "Failed to get profile: "}})
            EXPECT_EQ(elsewhere.invoke(command),
                      base::refuse(prefix + "error sending request for url (" + base + "/api/iracing" +
                                   (command == "iracing_get_profile"        ? "/member/profile"
                                    : command == "iracing_get_career_stats" ? "/stats/member_career"
                                                                            : "/stats/member_recent_races") +
                                   ")"));
    }
    // The line break would start a second header. The request is refused with the failure's own
    // message and no URL, because this is not the no-response kind.
    app.sign_in("tok\nX-Injected: 1");
    EXPECT_EQ(app.invoke("iracing_get_profile"),
              base::refuse("Failed to get profile: invalid value for header Authorization"));
    // The last call went through app, whose commands do point at maker, so an empty list shows
    // that nothing was sent.
    EXPECT_TRUE(maker.requests().empty());
}

// Shows that the locks cover the whole request: a second request and a sign-in both queue behind
// the first, then finish in the order they were started.
TEST_F(RacingStatistics, RequestsAndSignInWaitForTheRequestInFlight) {
    app.sign_in("tok");
    maker.hold();
    auto first = app.start("iracing_get_career_stats");
    // Once the server has the first request, its coroutine surely holds both locks, so whatever
    // starts after this must wait.
    ASSERT_TRUE(maker.wait_for_requests(1));
    auto second = app.start("iracing_get_career_stats", {{"custId", 2}});
    EXPECT_TRUE(kerbwise::testing::still_waiting(second));
    auto sign_in = app.start("set_auth_token", {{"token", "next"}});
    EXPECT_TRUE(kerbwise::testing::still_waiting(sign_in));
    // Still one while the reply is held back: the second request is waiting for the lock and has
    // not been sent.
    EXPECT_EQ(maker.requests().size(), 1u);
    maker.release();
    EXPECT_EQ(first.wait(), career_answer);
    EXPECT_EQ(second.wait(), career_answer);
    EXPECT_EQ(sign_in.wait(), "null");
    auto requests = maker.requests();
    ASSERT_EQ(requests.size(), 2u);
    // The second request asked for the token before the sign-in did, so it still goes out with the
    // old one; "next" would mean that the sign-in had overtaken it.
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer tok");
    EXPECT_EQ(maker.connections(), 1u); // the client kept for the whole run
}

} // namespace
