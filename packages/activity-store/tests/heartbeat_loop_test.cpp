// The heartbeat task on a real Asio runtime with a short period: renewing,
// retaking a role whose row went away, and carrying on through failures.

#include "activity_store/plugin/heartbeat_loop.hpp"
#include "db_fixture.hpp"
#include "election_fixture.hpp"
#include "thread_pool_host.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

namespace {

using namespace activity_store;
using activity_store::coordinator::Coordinator;
using activity_store::plugin::CoordinatorSlot;
using activity_store::testing::refusing_trigger;
using activity_store::testing::TestClock;
using activity_store::testing::ThreadPoolHost;
using activity_store::testing::wait_for_line;
using base::log::Level;

// Log lines are matched on their exact target as well as their text. Renewals are logged by the
// coordinator under its own target, while retries and failures come from the loop under the
// plugin's.
constexpr std::string_view plugin_target = "activity_store::plugin";
constexpr std::string_view coordinator_target = "activity_store::coordinator";

// The clock is not advanced in these tests, so no lease runs out by age; the role changes hands
// because a row is deleted.
class HeartbeatLoop : public activity_store::testing::StoreTest {
  protected:
    // A slot holding this instance's coordinator, as the setup leaves it.
    std::shared_ptr<CoordinatorSlot> slot_with_coordinator() {
        // Creating a coordinator claims nothing: the table stays empty until try_become_detector
        // runs or the loop makes a pass.
        auto made = Coordinator::create(db(), AppKind::Kerbwise, {m_clock.clock(), "kerbwise_100_1"});
        EXPECT_TRUE(made);
        auto slot = std::make_shared<CoordinatorSlot>();
        slot->value.emplace(std::move(*made));
        return slot;
    }

    // The task and the test share ownership of the slot, so the test can still inspect the
    // coordinator after the task has ended.
    void start(ThreadPoolHost& host, std::shared_ptr<CoordinatorSlot> slot) {
        asio::co_spawn(host.executor(),
                       plugin::run_heartbeat_loop(std::move(slot), std::chrono::milliseconds(2)),
                       asio::detached);
    }

    TestClock m_clock;
};

TEST_F(HeartbeatLoop, FirstPassComesAfterOnePeriod) {
    auto slot = slot_with_coordinator();
    base::log::Capture capture;
    asio::io_context context;
    // A plain io_context keeps the task on the test's own thread, so the slot can be read right
    // after poll, which returns without waiting for the one-hour timer.
    asio::co_spawn(context, plugin::run_heartbeat_loop(slot, std::chrono::hours(1)), asio::detached);
    // Runs the task up to its first wait; a pass before it would have claimed the free role here.
    context.poll();
    EXPECT_FALSE(slot->value->is_detector());
    EXPECT_EQ(scalar("SELECT count(*) FROM coordinator"), "0");
    EXPECT_TRUE(capture.records().empty());
}

TEST_F(HeartbeatLoop, RenewsAndRetakesARoleWhoseRowWentAway) {
    auto slot = slot_with_coordinator();
    // The role is claimed before the capture and the task start, so this first claim is absent
    // from the lines compared below.
    ASSERT_TRUE(*slot->value->try_become_detector());
    base::log::Capture capture;
    ThreadPoolHost host;
    start(host, slot);
    ASSERT_TRUE(wait_for_line(capture, Level::Debug, coordinator_target, "Detector heartbeat updated"));

    // The next renewal then updates 0 rows, which makes the instance give up the role and claim it
    // again as free.
    raw(db(), "DELETE FROM coordinator");
    ASSERT_TRUE(wait_for_line(capture, Level::Info, plugin_target, "Acquired detector role on retry"));
    // Stopped before the records and the slot are read, so that further passes do not change them.
    host.stop();

    std::vector<std::string> lines;
    for (const auto& record : capture.records())
        if (record.level != Level::Debug)
            lines.push_back(record.message);
    EXPECT_EQ(
        lines,
        (std::vector<std::string>{
            "Heartbeat update affected 0 rows - another instance has taken over, releasing detector role",
            "No active detector, claiming role for kerbwise_100_1",
            "Acquired detector role on retry",
        }));
    EXPECT_TRUE(slot->value->is_detector());
    EXPECT_EQ(scalar("SELECT value FROM coordinator WHERE key = 'detector'"), "kerbwise_100_1");
}

// Failures are logged on every pass and change nothing about the next one.
TEST_F(HeartbeatLoop, LogsFailuresAndCarriesOn) {
    struct Case {
        const char* name;
        bool holds_role;
        const char* refused_operation;
        const char* line;
    };
    for (const Case& c : {
             Case{"renewal fails", true, "UPDATE", "Heartbeat failed: Database error: busy"},
             Case{"attempt fails", false, "INSERT",
                  "Failed to re-acquire detector role: Database error: busy"},
         }) {
        SCOPED_TRACE(c.name);
        // Clears the row that the case before left behind, so each case begins with a free role.
        raw(db(), "DELETE FROM coordinator");
        auto slot = slot_with_coordinator();
        if (c.holds_role) {
            ASSERT_TRUE(*slot->value->try_become_detector());
        }
        // Set up after the claim, so that the trigger meets the loop's statements and not the
        // preparation.
        raw(db(), refusing_trigger(c.refused_operation, "busy"));
        base::log::Capture capture;
        {
            // This scope ends the host before the role is checked and the trigger dropped.
            ThreadPoolHost host;
            start(host, slot);
            // Three lines show that the loop outlives a failure; a single line would also come
            // from a loop that stops at its first error.
            EXPECT_TRUE(wait_for_line(capture, Level::Error, plugin_target, c.line, 3));
        }
        // A failed renewal keeps the role, unlike one that updates 0 rows, and a failed attempt
        // leaves the instance without it.
        EXPECT_EQ(slot->value->is_detector(), c.holds_role);
        raw(db(), std::string("DROP TRIGGER refuse_") + c.refused_operation);
    }
}

} // namespace
