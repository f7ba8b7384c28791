// Two application processes on one database: the survivor keeps off a live
// holder's lease and takes it over once the holder has been killed without
// releasing it. Both run with one clock five times as fast as the system's
// and a heartbeat period of a fifth of 5 seconds, so the protocol keeps its
// proportions and the test takes seconds.

#include "base/time.hpp"
#include "db_fixture.hpp"
#include "test_support/child_process.hpp"

#include <string>

namespace {

using activity_store::testing::DataHomeTest;
using test_support::ChildProcess;

using ElectionAcrossProcesses = DataHomeTest;

TEST_F(ElectionAcrossProcesses, SurvivorTakesOverFromAKilledHolder) {
    const std::vector<std::string> peer = {ELECTION_PEER_PATH, "1000",
                                           std::to_string(base::time::unix_millis()), "5"};
    auto holder = ChildProcess::start(peer);
    ASSERT_TRUE(holder);
    auto claimed = holder->wait_for("No active detector, claiming role for ");
    ASSERT_TRUE(claimed);
    std::string holder_id = claimed->substr(claimed->rfind(' ') + 1);
    ASSERT_TRUE(holder->wait_for(
        "activity_store::plugin: Activity store initialized for Kerbwise, is_detector: true"));

    auto survivor = ChildProcess::start(peer);
    ASSERT_TRUE(survivor);
    ASSERT_TRUE(survivor->wait_for("Activity store initialized for Kerbwise, is_detector: false"));
    // Its heartbeat task finds the lease renewed.
    ASSERT_TRUE(survivor->wait_for("Detector '" + holder_id + "' is active (heartbeat "));

    int status = holder->signal_and_wait(SIGKILL);
    EXPECT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(sqlite3_tool(db_path(), "SELECT value FROM coordinator"), holder_id + "\n");

    auto stale = survivor->wait_for("Detector '" + holder_id + "' is stale (last heartbeat ");
    ASSERT_TRUE(stale);
    ASSERT_TRUE(stale->ends_with("s ago), taking over")) << *stale;
    std::string age = stale->substr(stale->rfind("heartbeat ") + 10);
    EXPECT_GE(std::stoll(age), 16) << *stale;
    auto acquired = survivor->wait_for("Acquired detector role on retry");
    ASSERT_TRUE(acquired);
    EXPECT_NE(acquired->find(" INFO activity_store::plugin: "), std::string::npos) << *acquired;

    std::string survivor_id = sqlite3_tool(db_path(), "SELECT value FROM coordinator");
    EXPECT_TRUE(survivor_id.starts_with("kerbwise_") && survivor_id != holder_id + "\n") << survivor_id;

    // An orderly end releases the role.
    status = survivor->signal_and_wait(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(survivor->wait_for("activity_store::coordinator: Released detector role",
                                   std::chrono::milliseconds(0)));
    EXPECT_EQ(sqlite3_tool(db_path(), "SELECT count(*) FROM coordinator"), "0\n");
}

} // namespace
