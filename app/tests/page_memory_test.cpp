// The pages' memory in the real program: the web processes run with the
// engine's heap growth that the program sets for them (a heap that collects
// the garbage of a long race as it goes, instead of letting it pile up for an
// hour) and without its optimising compilers, and a value the driver's
// environment sets is kept; an animation is
// parted from its element and its timeline once the element left the page,
// so that WebKit frees both.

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

class PageMemory : public kerbwise::testing::RealAppTest {
  protected:
    static void SetUpTestSuite() {
        test_support::ScopedEnv least_size("JSC_largeHeapSize", driver_least_size);
        start_app();
    }
};

TEST_F(PageMemory, WebProcessesRunWithTheProgramsHeapGrowthAndCompilersAndTheEnvironmentsOwnValues) {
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
        EXPECT_TRUE(has_environment(pid, "JSC_useDFGJIT=false"));
        EXPECT_TRUE(has_environment(pid, std::string("JSC_largeHeapSize=") + driver_least_size));
    }
}

// Two elements animated alike, one of them also for ever and once more by an
// animation that plays an effect of the page's own; it leaves the page once
// they ended. Answers what became of the animation of the one still shown once
// the other's were parted from their element and timeline, or "still
// attached" after a minute.
constexpr const char* animate_and_remove = R"(
    const shown = document.createElement('div'), gone = document.createElement('div');
    document.body.append(shown, gone);
    const keyframes = [{opacity: 0}, {opacity: 1}];
    const kept = shown.animate(keyframes, {duration: 20, fill: 'both'});
    const parted = gone.animate(keyframes, {duration: 20, fill: 'both'});
    const repeating = gone.animate(keyframes, {duration: 100, iterations: Infinity});
    const own = new Animation(new KeyframeEffect(gone, keyframes, {duration: 20, fill: 'both'}));
    own.play();
    Promise.all([kept.finished, parted.finished, own.finished]).then(() => {
      gone.remove();
      const removed = performance.now();
      const check = () => {
        if ([parted, repeating, own].every((animation) => animation.effect.target === null && animation.timeline === null)) {
          const answer = {heldOnItsElement: kept.effect.target === shown && kept.timeline === document.timeline,
                          opacity: getComputedStyle(shown).opacity};
          shown.remove();
          done(answer);
        } else if (performance.now() - removed > 60000) done('still attached');
        else setTimeout(check, 200);
      };
      check();
    });)";

TEST_F(PageMemory, AnAnimationWhoseElementLeftThePageIsPartedFromItAndOneOnAShownElementHoldsItsLastFrame) {
    auto answer = app().in("main").run(animate_and_remove);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(*answer, (nlohmann::json{{"heldOnItsElement", true}, {"opacity", "1"}}));
}

} // namespace
