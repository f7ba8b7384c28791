// The detector role through the plugin's commands, on a clock the test sets.

#include "plugin_fixture.hpp"

#include <fmt/format.h>

namespace {

using activity_store::testing::PluginTest;

class DetectorCommands : public PluginTest {
  protected:
    // Another instance's lease, renewed `age` seconds ago.
    void other_lease(std::int64_t age) {
        raw(database(), fmt::format("INSERT OR REPLACE INTO coordinator (key, value, updated_at) VALUES "
                                    "('detector', 'kerbwise_1_1', {})",
                                    m_clock.seconds() - age));
    }
    std::string holder() const {
        auto statement = database().lock()->prepare("SELECT value FROM coordinator WHERE key = 'detector'");
        return statement && *statement->step() ? std::string(statement->text(0)) : "nobody";
    }
    std::string own_id() const { return state().coordinator_slot->value->instance_id(); }
};

TEST_F(DetectorCommands, LeaseOfAnotherInstanceHoldsFor15SecondsAndNotFor16) {
    start(); // a fresh database: the setup took the free role
    EXPECT_EQ(ok("activity_is_detector"), "true");
    EXPECT_EQ(ok("activity_try_become_detector"), "true");

    other_lease(15);
    EXPECT_EQ(ok("activity_try_become_detector"), "false");
    EXPECT_EQ(ok("activity_is_detector"), "false");
    EXPECT_EQ(holder(), "kerbwise_1_1");

    other_lease(16);
    EXPECT_EQ(ok("activity_try_become_detector"), "true");
    EXPECT_EQ(ok("activity_is_detector"), "true");
    EXPECT_EQ(holder(), own_id());
}

TEST_F(DetectorCommands, RenewingAndReleasingAnswerNullAndTouchOnlyOwnLeases) {
    start();
    // Someone replaced this instance's lease: the renewal finds it gone.
    other_lease(0);
    EXPECT_EQ(ok("activity_heartbeat"), "null");
    EXPECT_EQ(ok("activity_is_detector"), "false");
    // Without the role neither command touches the table.
    EXPECT_EQ(ok("activity_heartbeat"), "null");
    EXPECT_EQ(ok("activity_release_detector"), "null");
    EXPECT_EQ(holder(), "kerbwise_1_1");

    other_lease(20);
    EXPECT_EQ(ok("activity_try_become_detector"), "true");
    EXPECT_EQ(ok("activity_release_detector"), "null");
    EXPECT_EQ(holder(), "nobody");
    EXPECT_EQ(ok("activity_is_detector"), "false");
}

TEST_F(DetectorCommands, FailedStatementsAnswerTheDatabaseError) {
    start();
    raw(database(), activity_store::testing::refusing_trigger("UPDATE", "disk is full"));
    EXPECT_EQ(refused("activity_heartbeat"), "Database error: disk is full");
    EXPECT_EQ(ok("activity_is_detector"), "true");
}

} // namespace
