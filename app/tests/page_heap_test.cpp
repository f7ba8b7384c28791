// The pages' JavaScript heap in the real program: the web processes run with
// the engine's heap growth that the program sets for them (a heap that
// collects the garbage of a long race as it goes, instead of letting it pile
// up for an hour), and a value the driver's environment sets is kept.

#include "support/program_processes.hpp"
#include "support/real_app_test.hpp"
#include "test_support/eventually.hpp"
#include "test_support/scoped_env.hpp"

#include <gtest/gtest.h>
#include <string>

namespace {

using kerbwise::testing::has_environment;
using kerbwise::testing::program_processes;

// What the test's own environment says for the heap's least size: the program
// keeps it.
constexpr const char* driver_least_size = "16777216";

class PageHeap : public kerbwise::testing::RealAppTest {
  protected:
    static void SetUpTestSuite() {
        test_support::ScopedEnv least_size("JSC_largeHeapSize", driver_least_size);
        start_app();
    }
};

TEST_F(PageHeap, WebProcessesRunWithTheProgramsHeapGrowthAndTheEnvironmentsOwnValues) {
    const std::string data_home = real().home().data().string();
    int web_processes = 0;
    ASSERT_TRUE(test_support::eventually([&] {
        web_processes = 0;
        for (const auto& process : program_processes(data_home))
            web_processes += process.name == "WebKitWebProcess";
        return web_processes >= 2; // the main page's and the popup's
    }));
    for (const auto& [name, pid] : program_processes(data_home)) {
        if (name != "WebKitWebProcess")
            continue;
        SCOPED_TRACE(pid);
        EXPECT_TRUE(has_environment(pid, "JSC_heapGrowthMaxIncrease=0.75"));
        EXPECT_TRUE(has_environment(pid, std::string("JSC_largeHeapSize=") + driver_least_size));
    }
}

} // namespace
