// The detector election between two instances, each with its own connection
// to one database file (as two processes would have), on a clock the test
// sets.

#include "activity_store/coordinator/coordinator.hpp"
#include "base/log.hpp"
#include "db_fixture.hpp"
#include "election_fixture.hpp"
#include "log_lines.hpp"

#include <unistd.h>

namespace {

using namespace activity_store;
using activity_store::coordinator::Coordinator;
using activity_store::testing::DataHomeTest;
using activity_store::testing::Line;
using activity_store::testing::lines_of;
using activity_store::testing::refusing_trigger;
using activity_store::testing::TestClock;
using base::log::Level;

// Takes coordinators through claiming, renewing, releasing and destruction, and checks the
// is_detector() flag, the lease row and the log lines. The row with the key detector holds the
// owner's id and the second of its last renewal; an instance that finds it missing, unreadable or
// more than 15 seconds old may claim it. ours() and theirs() share one clock, so the ages in the
// messages are exact, and write() changes the row behind a coordinator's back. The flag is what a
// coordinator believes, and it can lag behind the row until its next call.
constexpr std::string_view target = "activity_store::coordinator";
// A renewal matches the row by this instance's id, so a replaced row and a deleted one look alike
// to it and give the same message.
constexpr const char* role_lost =
    "Heartbeat update affected 0 rows - another instance has taken over, releasing detector role";

std::vector<Line> coordinator_lines(const base::log::Capture& capture) {
    return lines_of(capture, target);
}

class Election : public DataHomeTest {
  protected:
    void SetUp() override {
        DataHomeTest::SetUp();
        m_ours.emplace(open_db());
        m_theirs.emplace(open_db());
    }
    // The connections are closed before the base fixture cleans up. Coordinators are locals of the
    // test body and are already gone by then, which matters because one that holds the role
    // deletes its row through the connection when it is destroyed.
    void TearDown() override {
        m_ours.reset();
        m_theirs.reset();
        DataHomeTest::TearDown();
    }

    // This instance, on its own connection.
    Coordinator ours(std::string id = "kerbwise_100_1") { return make(*m_ours, std::move(id)); }
    // Another instance, on the other connection.
    Coordinator theirs(std::string id = "skimla_200_2") { return make(*m_theirs, std::move(id)); }

    // Both instances are made as Kerbwise, even the one called skimla_200_2: a given id is used as
    // it stands, whatever the kind.
    Coordinator make(const db::ActivityDatabase& database, std::string id) {
        auto made = Coordinator::create(database, AppKind::Kerbwise, {m_clock.clock(), std::move(id)});
        if (!made) {
            ADD_FAILURE() << made.error().to_string();
            // There is no coordinator to return, and ASSERT cannot be used in a function that
            // returns a value, so the failure is reported and the run stops.
            std::abort();
        }
        return std::move(*made);
    }

    // Statements of another program, on the other connection.
    void write(const std::string& sql) { raw(*m_theirs, sql); }

    // The detector row as SQLite's literals and a line end ("'kerbwise_100_1'|1718000000\n"); empty for none.
    std::string lease() {
        // quote() keeps the types apart: a holder stored as a blob would show as X'...', and a
        // time stored as text would have quotes around it.
        return sqlite3_tool(db_path(), "SELECT quote(value) || '|' || quote(updated_at) FROM coordinator "
                                       "WHERE key = 'detector'");
    }
    std::string lease_of(const std::string& holder, std::int64_t at) {
        return "'" + holder + "'|" + std::to_string(at) + "\n";
    }

    // Starts at 1718000000123 ms. Leases are kept in whole seconds, 1718000000, while generated
    // instance ids end in the milliseconds.
    TestClock m_clock;
    std::optional<db::ActivityDatabase> m_ours;
    std::optional<db::ActivityDatabase> m_theirs;
};

TEST(AppKind, IdsNamesAndSources) {
    struct Case {
        AppKind kind;
        std::string_view id, name;
        ActivitySource source;
    };
    for (const Case& c : {Case{AppKind::Skimla, "skimla", "Skimla", ActivitySource::Skimla},
                          Case{AppKind::Kerbwise, "kerbwise", "Kerbwise", ActivitySource::Kerbwise},
                          Case{AppKind::Brastow, "brastow", "Brastow", ActivitySource::Brastow}}) {
        EXPECT_EQ(app_kind_id(c.kind), c.id);
        EXPECT_EQ(display_name(c.kind), c.name);
        EXPECT_EQ(activity_source_of(c.kind), c.source);
        EXPECT_EQ(source_id(c.source), c.id);
    }
}

TEST_F(Election, NewCoordinatorNamesItselfAndCreatesTheTable) {
    // The fixture's database already has the table, so it is dropped to make create() build it;
    // the schema text below is then create()'s own.
    raw(*m_ours, "DROP TABLE coordinator");
    base::log::Capture capture;
    auto made = Coordinator::create(*m_ours, AppKind::Brastow, {m_clock.clock(), std::nullopt});
    ASSERT_TRUE(made) << made.error().to_string();
    // With no id given, the name is built from the kind, the process id and the clock's
    // milliseconds, so instances in different processes get different names.
    EXPECT_EQ(made->instance_id(), "brastow_" + std::to_string(getpid()) + "_1718000000123");
    EXPECT_EQ(made->app_kind(), AppKind::Brastow);
    EXPECT_FALSE(made->is_detector());
    EXPECT_EQ(lease(), "");
    EXPECT_EQ(sqlite3_tool(db_path(), "SELECT sql FROM sqlite_master WHERE name = 'coordinator'"),
              "CREATE TABLE coordinator (key TEXT PRIMARY KEY, value TEXT NOT NULL, updated_at INTEGER NOT "
              "NULL)\n");
    EXPECT_TRUE(capture.records().empty());
}

// What one attempt makes of the row it finds. Before each case this instance
// holds the role, so that a "false" also shows the flag being cleared.
TEST_F(Election, AttemptDecidesByTheRowItFinds) {
    struct Case {
        const char* name;
        std::string row; // inserted by the other connection; empty: no row
        bool taken;
        std::vector<Line> lines;
        bool row_replaced; // by our own claim at the current second
    };
    const std::string now = std::to_string(m_clock.seconds());
    // Both arguments are SQL expressions, not plain values, so a case can insert a blob, a cast or
    // a sum such as 1718000000 - 15.
    auto other_row = [](const std::string& value, const std::string& updated_at) {
        return "INSERT INTO coordinator VALUES ('detector', " + value + ", " + updated_at + ")";
    };
    // The limit lies between 15 and 16 seconds. A time in the future gives a negative age and
    // counts as active. An instance that finds its own id takes the role without a log line and
    // without renewing the time, even after an hour. A row whose holder or time cannot be read is
    // treated as no detector and replaced. In the last case the age, 1718000000 plus 2 to the
    // power 63, does not fit a signed 64-bit number and stops at the largest one,
    // 9223372036854775807.
    const std::vector<Case> cases = {
        {"empty table",
         "",
         true,
         {{Level::Info, "No active detector, claiming role for kerbwise_100_1"}},
         true},
        {"renewed 15 s ago",
         other_row("'skimla_200_2'", now + " - 15"),
         false,
         {{Level::Debug, "Detector 'skimla_200_2' is active (heartbeat 15s ago)"}},
         false},
        {"renewed 16 s ago",
         other_row("'skimla_200_2'", now + " - 16"),
         true,
         {{Level::Info, "Detector 'skimla_200_2' is stale (last heartbeat 16s ago), taking over"}},
         true},
        {"renewed in the future",
         other_row("'skimla_200_2'", now + " + 30"),
         false,
         {{Level::Debug, "Detector 'skimla_200_2' is active (heartbeat -30s ago)"}},
         false},
        {"own id, an hour old", other_row("'kerbwise_100_1'", now + " - 3600"), true, {}, false},
        {"time as text",
         other_row("'skimla_200_2'", "'soon'"),
         true,
         {{Level::Info, "No active detector, claiming role for kerbwise_100_1"}},
         true},
        {"time with a fraction",
         other_row("'skimla_200_2'", "12.5"),
         true,
         {{Level::Info, "No active detector, claiming role for kerbwise_100_1"}},
         true},
        {"holder as a blob",
         other_row("X'736b696d6c61'", now),
         true,
         {{Level::Info, "No active detector, claiming role for kerbwise_100_1"}},
         true},
        {"holder not UTF-8",
         other_row("CAST(X'ff' AS TEXT)", now),
         true,
         {{Level::Info, "No active detector, claiming role for kerbwise_100_1"}},
         true},
        {"time at the start of the range",
         other_row("'skimla_200_2'", "-9223372036854775807 - 1"),
         true,
         {{Level::Info,
           "Detector 'skimla_200_2' is stale (last heartbeat 9223372036854775807s ago), taking over"}},
         true},
    };
    Coordinator coordinator = ours();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write("DELETE FROM coordinator");
        ASSERT_TRUE(*coordinator.try_become_detector());
        // Deleting the claimed row directly leaves the flag set, since the coordinator is not
        // told. The attempt under test then starts with the flag true and just the row of the
        // case.
        write("DELETE FROM coordinator");
        if (!c.row.empty())
            write(c.row);
        std::string before = lease();

        // Started after the preparing claim, whose own log line would otherwise be in the list.
        base::log::Capture capture;
        auto taken = coordinator.try_become_detector();
        ASSERT_TRUE(taken) << taken.error().to_string();
        EXPECT_EQ(*taken, c.taken);
        EXPECT_EQ(coordinator.is_detector(), c.taken);
        EXPECT_EQ(coordinator_lines(capture), c.lines);
        // Without a claim the row must be exactly as it was found; for the own id, its time stays
        // an hour old.
        EXPECT_EQ(lease(), c.row_replaced ? lease_of("kerbwise_100_1", m_clock.seconds()) : before);
    }
}

// A holder that stops renewing is taken over once its renewal is 16 seconds
// old; when it comes back, its next heartbeat finds the row gone and it
// gives the role up.
TEST_F(Election, LateHolderLosesTheRoleAtItsNextHeartbeat) {
    Coordinator late = theirs();
    Coordinator taker = ours();
    ASSERT_TRUE(*late.try_become_detector());
    m_clock.advance(std::chrono::seconds(5));
    ASSERT_TRUE(late.heartbeat());
    EXPECT_EQ(lease(), lease_of("skimla_200_2", m_clock.seconds()));
    m_clock.advance(std::chrono::seconds(15));
    // This is 20 seconds after the claim but 15 after the renewal: the age counts from the latest
    // heartbeat, so the lease still holds. One second more makes it 16.
    EXPECT_FALSE(*taker.try_become_detector());
    m_clock.advance(std::chrono::seconds(1));

    base::log::Capture capture;
    EXPECT_TRUE(*taker.try_become_detector());
    // Losing the role is a result, not an error: the call succeeds and the flag tells. Until this
    // call both instances take themselves for the detector.
    ASSERT_TRUE(late.heartbeat());
    EXPECT_FALSE(late.is_detector());
    EXPECT_FALSE(*late.try_become_detector());
    EXPECT_TRUE(taker.is_detector());
    EXPECT_EQ(lease(), lease_of("kerbwise_100_1", m_clock.seconds()));
    EXPECT_EQ(coordinator_lines(capture),
              (std::vector<Line>{
                  {Level::Info, "Detector 'skimla_200_2' is stale (last heartbeat 16s ago), taking over"},
                  {Level::Warn, role_lost},
                  {Level::Debug, "Detector 'kerbwise_100_1' is active (heartbeat 0s ago)"},
              }));
}

TEST_F(Election, HeartbeatRenewsOrFindsTheRoleLost) {
    struct Case {
        const char* name;
        std::string change; // by the other connection after our claim
        bool still_detector;
        Line line;
    };
    const std::vector<Case> cases = {
        {"row untouched", "", true, {Level::Debug, "Detector heartbeat updated"}},
        {"row replaced", "UPDATE coordinator SET value = 'skimla_200_2'", false, {Level::Warn, role_lost}},
        {"row deleted", "DELETE FROM coordinator", false, {Level::Warn, role_lost}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write("DELETE FROM coordinator");
        Coordinator coordinator = ours();
        ASSERT_TRUE(*coordinator.try_become_detector());
        if (!c.change.empty())
            write(c.change);
        std::string before = lease();
        // Moves the clock so that a renewed row, 4 seconds later, can be told from one that still
        // has the time of the claim.
        m_clock.advance(std::chrono::seconds(4));

        base::log::Capture capture;
        ASSERT_TRUE(coordinator.heartbeat());
        EXPECT_EQ(coordinator.is_detector(), c.still_detector);
        EXPECT_EQ(coordinator_lines(capture), std::vector<Line>{c.line});
        EXPECT_EQ(lease(), c.still_detector ? lease_of("kerbwise_100_1", m_clock.seconds()) : before);
    }
}

TEST_F(Election, ReleaseDeletesOnlyThisInstancesRow) {
    Coordinator coordinator = ours();
    ASSERT_TRUE(*coordinator.try_become_detector());
    {
        base::log::Capture capture;
        ASSERT_TRUE(coordinator.release_detector());
        EXPECT_FALSE(coordinator.is_detector());
        EXPECT_EQ(lease(), "");
        EXPECT_EQ(coordinator_lines(capture), (std::vector<Line>{{Level::Info, "Released detector role"}}));
    }
    ASSERT_TRUE(*coordinator.try_become_detector());
    // The flag is now set while the row belongs to another id. The release deletes by its own id,
    // so it matches nothing; that is no error, and the flag is cleared and the release logged all
    // the same.
    write("UPDATE coordinator SET value = 'skimla_200_2'");
    std::string theirs = lease();
    base::log::Capture capture;
    ASSERT_TRUE(coordinator.release_detector());
    EXPECT_FALSE(coordinator.is_detector());
    EXPECT_EQ(lease(), theirs);
    EXPECT_EQ(coordinator_lines(capture), (std::vector<Line>{{Level::Info, "Released detector role"}}));
}

// Both calls succeed without reaching the database when the flag is not set, so a caller can make
// them without asking first whether this instance is the detector.
TEST_F(Election, WithoutTheRoleRenewingAndReleasingTouchNothing) {
    Coordinator coordinator = ours();
    // Any statement would now fail.
    write("DROP TABLE coordinator");
    base::log::Capture capture;
    EXPECT_TRUE(coordinator.heartbeat());
    EXPECT_TRUE(coordinator.release_detector());
    EXPECT_FALSE(coordinator.is_detector());
    EXPECT_TRUE(capture.records().empty());
}

// A failed statement returns the database's error and leaves the flag as it was.
TEST_F(Election, FailedStatementsLeaveTheFlag) {
    Coordinator coordinator = ours();
    ASSERT_TRUE(*coordinator.try_become_detector());
    // Set up after the claim, which the INSERT trigger would have refused. Each kind of statement
    // has its own message, so an error shows which one was run.
    for (auto [operation, message] : {std::pair{"UPDATE", "renewals refused"},
                                      {"DELETE", "releases refused"},
                                      {"INSERT", "claims refused"}})
        write(refusing_trigger(operation, message));

    auto renewed = coordinator.heartbeat();
    ASSERT_FALSE(renewed);
    EXPECT_EQ(renewed.error().to_string(), "Database error: renewals refused");
    EXPECT_TRUE(coordinator.is_detector());

    auto released = coordinator.release_detector();
    ASSERT_FALSE(released);
    EXPECT_EQ(released.error().to_string(), "Database error: releases refused");
    EXPECT_TRUE(coordinator.is_detector());

    // A stale row of another instance, which this one fails to take over.
    write("DROP TRIGGER refuse_UPDATE; UPDATE coordinator SET value = 'skimla_200_2', updated_at = 0");
    // With the UPDATE trigger gone the renewal runs, matches no row of this instance and clears
    // the flag. The time 0 makes the other row stale, so the next attempt gets as far as the
    // refused INSERT.
    ASSERT_TRUE(coordinator.heartbeat());
    ASSERT_FALSE(coordinator.is_detector());
    auto taken = coordinator.try_become_detector();
    ASSERT_FALSE(taken);
    EXPECT_EQ(taken.error().to_string(), "Database error: claims refused");
    EXPECT_FALSE(coordinator.is_detector());
}

TEST_F(Election, DestroyingTheHolderReleasesTheRole) {
    std::optional<Coordinator> holder(ours());
    std::optional<Coordinator> other(theirs());
    ASSERT_TRUE(*holder->try_become_detector());
    ASSERT_FALSE(*other->try_become_detector());
    base::log::Capture capture;

    other.reset();
    EXPECT_EQ(lease(), lease_of("kerbwise_100_1", m_clock.seconds()));
    EXPECT_TRUE(coordinator_lines(capture).empty());

    // A moved-from coordinator holds nothing: its end leaves the lease alone.
    std::optional<Coordinator> moved(std::move(*holder));
    holder.reset();
    EXPECT_EQ(lease(), lease_of("kerbwise_100_1", m_clock.seconds()));
    EXPECT_TRUE(coordinator_lines(capture).empty());
    // The role moves with the object, which leaves one owner to release it.
    EXPECT_TRUE(moved->is_detector());

    moved.reset();
    EXPECT_EQ(lease(), "");
    EXPECT_EQ(coordinator_lines(capture), (std::vector<Line>{{Level::Info, "Released detector role"}}));
}

TEST_F(Election, FailedReleaseOnDestructionIsLogged) {
    std::optional<Coordinator> coordinator(ours());
    ASSERT_TRUE(*coordinator->try_become_detector());
    write(refusing_trigger("DELETE", "releases refused"));
    base::log::Capture capture;
    // A destructor cannot return the error, so it becomes a warning. The row stays behind and
    // keeps other instances out until it is more than 15 seconds old, when they can take it over
    // as stale.
    coordinator.reset();
    EXPECT_EQ(
        coordinator_lines(capture),
        (std::vector<Line>{
            {Level::Warn, "Failed to release detector role on drop: Database error: releases refused"}}));
    EXPECT_EQ(lease(), lease_of("kerbwise_100_1", m_clock.seconds()));
}

} // namespace
