// Each request's effect on the daemon's state and the store, and its response.

#include "activity_store/ipc/daemon_request.hpp"
#include "activity_store/store.hpp"
#include "base/json/write.hpp"
#include "daemon_fixture.hpp"
#include "test_support/scoped_env.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

namespace {

using namespace activity_store;
using namespace activity_store::ipc;
using activity_store::testing::activity;
using activity_store::testing::ok;
using activity_store::testing::session;
namespace event = telvane::event;
using telvane::DaemonEvent;

// Requests are passed to the dispatcher without a socket, and each is judged by three things: the
// JSON answer, the events published and the rows read straight from the database. Reading the
// events also empties them, so a bare events() call discards what the preparation caused and a
// later one shows only what is new. The status text serves as a summary of the shared state,
// compared whole so that an unexpected change in any field is noticed. The last test exercises the
// event channel by itself.
class RequestDispatcherTest : public telvane::testing::DaemonStateTest {
  protected:
    // The status text with its uptime read as 0, whatever time has passed.
    std::string status() {
        // The 14 is the length of the quoted key with its colon; the digits from there to the next
        // comma are replaced, since they depend on how long the test has run.
        std::string text = ask(request::GetStatus{});
        auto start = text.find("\"uptime_secs\":") + 14;
        text.replace(start, text.find(',', start) - start, "0");
        return text;
    }
    std::string detection() { return ask(request::GetDetectionStatus{}); }
    // Builds the whole expected status. An empty simulator or session stands for JSON null, and
    // other texts go through the JSON writer so that quotes and backslashes, in the database path
    // too, are escaped as in the answer.
    std::string status_with(std::string_view simulator, std::string_view session, int clients, bool enabled,
                            bool connected = false) {
        return fmt::format(
            R"({{"type":"Status","payload":{{"version":"0.2.0","uptime_secs":0,"sim_connected":{},"simulator":{},"current_session":{},"client_count":{},"detection_enabled":{},"db_path":{}}}}})",
            connected, simulator.empty() ? "null" : base::json::to_json(std::string(simulator)),
            session.empty() ? "null" : base::json::to_json(std::string(session)), clients, enabled,
            base::json::to_json(db_path().string()));
    }
};

TEST_F(RequestDispatcherTest, FreshDaemonAndPing) {
    EXPECT_EQ(ask(request::Ping{}), R"({"type":"Pong"})");
    EXPECT_EQ(status(), status_with("", "", 0, true));
    EXPECT_EQ(
        detection(),
        R"({"type":"DetectionStatus","payload":{"enabled":true,"is_connected":false,"current_session":null,"simulator":null}})");
    EXPECT_TRUE(events().empty());
}

TEST_F(RequestDispatcherTest, SubscriptionsCountButNeverBelowZero) {
    struct Case {
        std::vector<bool> subscribes; // true: Subscribe, false: Unsubscribe
        int count;
    };
    // The last case goes 1, 0, 0: the surplus Unsubscribe is answered with Ok like the others but
    // takes nothing away.
    const std::vector<Case> cases = {{{false}, 0}, {{true, true, false}, 1}, {{true, false, false}, 0}};
    for (const auto& c : cases) {
        *state().client_count.write() = 0;
        for (bool subscribe : c.subscribes)
            EXPECT_EQ(subscribe ? ask(request::Subscribe{"c"}) : ask(request::Unsubscribe{"c"}),
                      R"({"type":"Ok"})");
        EXPECT_EQ(status(), status_with("", "", c.count, true));
    }
}

TEST_F(RequestDispatcherTest, StartAndEndSessions) {
    RaceSession given = session("s1", "2026-12-15T20:00:00+00:00");
    // Set to something other than the daemon's own source, so that the overwriting can be seen.
    given.source = ActivitySource::Kerbwise;
    EXPECT_EQ(ask(request::StartSession{given}), R"({"type":"Ok"})");
    EXPECT_EQ(status(), status_with("", "s1", 0, true));
    // Stored as the daemon's; the event carries the session as received.
    auto stored = ok(get_session(state().store.database, "s1"));
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->source, ActivitySource::Skimla);
    // Comparing with the given session proves that the source is replaced in a copy for the store
    // and not in what subscribers get.
    EXPECT_EQ(events(), std::vector<DaemonEvent>{event::SessionStarted{given}});

    // Ending a session that is not the current one leaves the current one open, yet the event is
    // published all the same.
    EXPECT_EQ(ask(request::EndSession{"other"}), R"({"type":"Ok"})");
    EXPECT_EQ(status(), status_with("", "s1", 0, true));
    EXPECT_EQ(events(), std::vector<DaemonEvent>{event::SessionEnded{"other"}});

    EXPECT_EQ(ask(request::EndSession{"s1"}), R"({"type":"Ok"})");
    EXPECT_EQ(status(), status_with("", "", 0, true));
    EXPECT_EQ(events(), std::vector<DaemonEvent>{event::SessionEnded{"s1"}});
    stored = ok(get_session(state().store.database, "s1"));
    ASSERT_TRUE(stored);
    ASSERT_TRUE(stored->ended_at);
    // The request carries no time, so the end is stamped by the daemon, in UTC.
    EXPECT_TRUE(stored->ended_at->ends_with("+00:00")) << *stored->ended_at;
    // Ending fills in the end only; start and source stay as they were stored.
    EXPECT_EQ(stored->started_at, "2026-12-15T20:00:00+00:00");
    EXPECT_EQ(stored->source, ActivitySource::Skimla);
}

// The desktop application names a session's telemetry folder after its id:
// an id that cannot name one is refused before anything is stored.
TEST_F(RequestDispatcherTest, StartSessionRefusesIdsThatCannotNameATelemetryFolder) {
    // The length given for the last id keeps its zero byte; without it the string would stop there
    // and be a plain "a".
    const std::vector<std::string> refused = {"", ".", "..", "a/b", "a\\b", "C:x", std::string("a\0b", 3)};
    for (const auto& id : refused) {
        SCOPED_TRACE(id);
        std::string answer = ask(request::StartSession{session(id)});
        // Only the two ends of the message are compared, because the id between them is printed in
        // escaped form. The case of ".." below checks one message whole.
        EXPECT_TRUE(answer.starts_with(R"({"type":"Error","payload":{"message":"Invalid data: Session id )"))
            << answer;
        EXPECT_TRUE(answer.ends_with(R"( cannot name a telemetry folder"}})")) << answer;
    }
    EXPECT_EQ(
        ask(request::StartSession{session("..")}),
        R"({"type":"Error","payload":{"message":"Invalid data: Session id \"..\" cannot name a telemetry folder"}})");
    // A limit of -1 lists all sessions, so an empty list means that not one of the refused ids was
    // stored.
    EXPECT_TRUE(ok(list_sessions(state().store.database, -1)).empty());
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(status(), status_with("", "", 0, true));
}

TEST_F(RequestDispatcherTest, AStoreRefusalAnswersItsTextAndChangesNothing) {
    // An accepted session comes first, so that there is a current session which the refused one
    // could wrongly replace.
    ASSERT_EQ(ask(request::StartSession{session("s1")}), R"({"type":"Ok"})");
    // Discards the event of that start, so the check at the end sees only what the refused
    // requests publish.
    events();
    // The triggers make SQLite fail each insert with a known text, which must come back in the
    // answer behind the "Database error" prefix.
    sql("CREATE TRIGGER refuse_sessions BEFORE INSERT ON sessions BEGIN SELECT RAISE(ABORT, 'refused'); END;"
        "CREATE TRIGGER refuse_activities BEFORE INSERT ON activities BEGIN SELECT RAISE(ABORT, 'refused'); "
        "END;");
    const std::string refused = R"({"type":"Error","payload":{"message":"Database error: refused"}})";
    EXPECT_EQ(ask(request::StartSession{session("s2")}), refused);
    EXPECT_EQ(ask(request::AddActivity{activity("act_1", "s1")}), refused);
    // Still s1: the current session changes only once the store has accepted the new one.
    EXPECT_EQ(status(), status_with("", "s1", 0, true));
    EXPECT_TRUE(events().empty());
}

TEST_F(RequestDispatcherTest, SessionQueries) {
    EXPECT_EQ(ask(request::GetSession{"missing"}), R"({"type":"Session","payload":null})");
    EXPECT_EQ(ask(request::ListSessions{-1}), R"({"type":"Sessions","payload":[]})");
    // The sessions start a day apart, s1 on the 11th and s5 on the 15th, so newest first means s5
    // down to s1.
    for (int i = 1; i <= 5; ++i)
        ASSERT_EQ(ask(request::StartSession{
                      session(fmt::format("s{}", i), fmt::format("2026-12-1{}T20:00:00Z", i))}),
                  R"({"type":"Ok"})");
    // Tells which sessions an answer contains by looking for each stored id in its text. The order
    // of the result is that of the direct listing, not of the answer.
    auto ids = [&](std::int32_t limit) {
        auto sessions = ok(list_sessions(state().store.database, -1));
        std::string answer = ask(request::ListSessions{limit});
        std::vector<std::string> found;
        for (const auto& each : sessions)
            if (answer.find("\"id\":\"" + each.id + "\"") != std::string::npos)
                found.push_back(each.id);
        return found;
    };
    // A limit of 2 takes the newest two, not the two stored first.
    EXPECT_EQ(ids(2), (std::vector<std::string>{"s5", "s4"}));
    EXPECT_EQ(ids(-1).size(), 5u);
    // Zero means no sessions at all; only the negative limit used above lifts the bound.
    EXPECT_EQ(ask(request::ListSessions{0}), R"({"type":"Sessions","payload":[]})");
    auto s3 = ok(get_session(state().store.database, "s3"));
    EXPECT_EQ(ask(request::GetSession{"s3"}),
              R"({"type":"Session","payload":)" + base::json::to_json(*s3) + "}");

    EXPECT_EQ(ask(request::DeleteSession{"s3"}), R"({"type":"Ok"})");
    EXPECT_EQ(ask(request::GetSession{"s3"}), R"({"type":"Session","payload":null})");
    // Deleting is answered with Ok whether or not the session exists, so a client may repeat it.
    EXPECT_EQ(ask(request::DeleteSession{"never"}), R"({"type":"Ok"})");
}

TEST_F(RequestDispatcherTest, ActivitiesStoredAsTheDaemonsAndQueried) {
    ASSERT_EQ(ask(request::StartSession{session("s1")}), R"({"type":"Ok"})");
    // The pit stop is added first but lies later in the session, at 20.0 against 10.0, which lets
    // the order of the stored rows be told from the order of arrival.
    RaceActivityRecord pit = activity("act_pit", "s1", 20.0, "pit");
    pit.source = ActivitySource::Kerbwise;
    RaceActivityRecord flag = activity("act_flag", "s1", 10.0, "flag");
    events();
    EXPECT_EQ(ask(request::AddActivity{pit}), R"({"type":"Ok"})");
    EXPECT_EQ(ask(request::AddActivity{flag}), R"({"type":"Ok"})");
    // As with sessions, the events carry the activities as received, so pit still has its foreign
    // source here.
    EXPECT_EQ(events(),
              (std::vector<DaemonEvent>{event::ActivityDetected{pit}, event::ActivityDetected{flag}}));
    // A repeated id merges: new description, the larger importance.
    RaceActivityRecord again = pit;
    again.description = "Pit again";
    // Lower than the stored importance of 1, so a merge that simply took the new value would give
    // 0.
    again.importance = 0;
    EXPECT_EQ(ask(request::AddActivity{again}), R"({"type":"Ok"})");

    auto stored = ok(get_session_activities(state().store.database, "s1"));
    ASSERT_EQ(stored.size(), 2u);
    // Second of two: the rows come back by their time in the session, flag before pit.
    EXPECT_EQ(stored[1].id, "act_pit");
    EXPECT_EQ(stored[1].source, ActivitySource::Skimla);
    EXPECT_EQ(stored[1].description, "Pit again");
    EXPECT_EQ(stored[1].importance, 1);
    EXPECT_EQ(ask(request::GetSessionActivities{"s1"}),
              R"({"type":"Activities","payload":)" + base::json::to_json(stored) + "}");
    ActivityFilter pits;
    // Only one of the two activities has this category, so the answer must hold exactly the pit
    // row.
    pits.categories = std::vector<std::string>{"pit"};
    EXPECT_EQ(ask(request::QueryActivities{pits}),
              R"({"type":"Activities","payload":[)" + base::json::to_json(stored[1]) + "]}");
    EXPECT_EQ(ask(request::GetSessionStats{"s1"}),
              R"({"type":"Stats","payload":)" +
                  base::json::to_json(ok(get_session_stats(state().store.database, "s1"))) + "}");
}

TEST_F(RequestDispatcherTest, DetectionSwitchPublishesEveryTime) {
    EXPECT_EQ(ask(request::SetDetectionEnabled{false}), R"({"type":"Ok"})");
    EXPECT_EQ(ask(request::SetDetectionEnabled{false}), R"({"type":"Ok"})");
    // Two equal events: switching to the state already held is still announced.
    EXPECT_EQ(events(),
              (std::vector<DaemonEvent>{event::DetectionChanged{false}, event::DetectionChanged{false}}));
    EXPECT_EQ(status(), status_with("", "", 0, false));
    // Switching detection off does not hide the connection: the answer shows enabled false beside
    // is_connected true.
    state().set_connection_state("iRacing", telvane::SimConnection::Connected);
    EXPECT_EQ(
        detection(),
        R"({"type":"DetectionStatus","payload":{"enabled":false,"is_connected":true,"current_session":null,"simulator":"iRacing"}})");
}

TEST_F(RequestDispatcherTest, ConnectionStatePublishesOnlyChanges) {
    state().set_connection_state("iRacing", telvane::SimConnection::Connected);
    // The simulator is connected already, so no event is sent, but the new name is taken over and
    // shows in the status.
    state().set_connection_state("Other name", telvane::SimConnection::Connected);
    // The inner parentheses are for the macro, which would otherwise split its arguments at the
    // comma within the braces.
    EXPECT_EQ(events(), std::vector<DaemonEvent>{(event::ConnectionChanged{"iRacing", true})});
    EXPECT_EQ(status(), status_with("Other name", "", 0, true, true));
    // Disconnecting is a change and is published; giving no name clears the one held.
    state().set_connection_state(std::nullopt, telvane::SimConnection::Disconnected);
    EXPECT_EQ(events(), std::vector<DaemonEvent>{(event::ConnectionChanged{std::nullopt, false})});
    EXPECT_EQ(status(), status_with("", "", 0, true));
}

TEST_F(RequestDispatcherTest, StatusWithoutADataFolderHasAnEmptyPath) {
    // The variables are missing only while the lambda runs and are back before the check. The path
    // is worked out when the status is asked for, so removing them this late still has an effect.
    std::string answer = [&] {
        test_support::ScopedEnv no_data_home("XDG_DATA_HOME", nullptr);
        test_support::ScopedEnv no_home("HOME", nullptr);
        return status();
    }();
    EXPECT_NE(answer.find(R"("db_path":"")"), std::string::npos) << answer;
}

TEST(EventBroadcaster, SendsToEachSubscriberAndDropsTheOldestWhenFull) {
    // Room for three unread values for each subscriber.
    telvane::EventBroadcaster<int> broadcaster(3);
    broadcaster.send(1); // nobody listens: dropped
    auto slow = broadcaster.subscribe();
    {
        // Leaves at once, so the sends below must cope with a subscriber that no longer exists.
        auto gone = broadcaster.subscribe();
    }
    for (int i = 2; i <= 6; ++i)
        broadcaster.send(i);
    // Five values, 2 to 6, are sent into three places: 2 and 3 are pushed out and counted, 4 to 6
    // remain. The 1 sent before the subscription is not counted as lost.
    EXPECT_EQ(slow.dropped(), 2u);
    std::vector<int> received;
    // The loop ends when try_receive() has nothing left, so it reads what is queued without
    // waiting for more.
    while (auto each = slow.try_receive())
        received.push_back(*each);
    EXPECT_EQ(received, (std::vector<int>{4, 5, 6}));
}

} // namespace
