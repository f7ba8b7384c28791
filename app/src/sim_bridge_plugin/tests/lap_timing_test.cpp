// Completed laps from the simulator's lap counter and last-lap time: one
// announcement per lap with the time the answers then report, nothing while
// the new time is not there yet, and sector times from the sector lines.

#include "kerbwise/sim_bridge_plugin/lap_timing.hpp"

#include <gtest/gtest.h>

namespace {

using kerbwise::sim_bridge_plugin::LapObservation;
using kerbwise::sim_bridge_plugin::LapTiming;

struct Step {
    LapObservation observation;
    std::optional<float> reported;                  // lastLapTime after it
    std::optional<std::pair<int, float>> announced; // lapNumber, lapTime
};

void run(const std::vector<Step>& steps, const char* name) {
    LapTiming timing;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        auto lap = timing.observe(step.observation, {});
        EXPECT_EQ(timing.last_lap_time(), step.reported) << name << " step " << i;
        ASSERT_EQ(lap.has_value(), step.announced.has_value()) << name << " step " << i;
        if (lap) {
            EXPECT_EQ(lap->lap_number, step.announced->first) << name << " step " << i;
            EXPECT_EQ(lap->lap_time, step.announced->second) << name << " step " << i;
            EXPECT_TRUE(lap->sectors.empty());
        }
    }
}

TEST(LapTiming, AnnouncesEachLapOnceWithItsOwnTime) {
    using std::nullopt;
    run({{{3, 91.5f, 100.0, 0.98f}, 91.5f, nullopt},
         {{4, 91.5f, 100.2, 0.01f}, nullopt, nullopt}, // counter first, the old time still shown
         {{4, 91.5f, 100.4, 0.02f}, nullopt, nullopt},
         {{4, 90.25f, 100.6, 0.03f}, 90.25f, std::pair(3, 90.25f)},
         {{4, 90.25f, 100.8, 0.04f}, 90.25f, nullopt}},
        "late time");
    run({{{1, -1.0f, 10.0, 0.99f}, nullopt, nullopt}, {{2, 95.0f, 10.1, 0.0f}, 95.0f, std::pair(1, 95.0f)}},
        "time with the counter");
    run({{{5, 90.0f, 10.0, 0.99f}, 90.0f, nullopt},
         {{6, 90.0f, 10.1, 0.0f}, nullopt, nullopt},
         {{6, 90.0f, 14.0, 0.04f}, nullopt, nullopt},
         {{6, 90.0f, 15.2, 0.05f},
          90.0f,
          std::pair(5, 90.0f)}, // an equal lap: the time counts once it settled
         {{6, 90.0f, 15.4, 0.06f}, 90.0f, nullopt}},
        "equal times");
    run({{{1, 0.0f, 5.0, 0.99f}, nullopt, nullopt},
         {{2, -1.0f, 5.1, 0.0f}, nullopt, nullopt},
         {{2, -1.0f, 20.0, 0.2f}, nullopt, nullopt}},
        "untimed lap");
    run({{{4, 88.0f, 50.0, 0.99f}, 88.0f, nullopt},
         {{5, 88.0f, 50.1, 0.0f}, nullopt, nullopt},
         {{1, 88.0f, 1.0, 0.1f}, 88.0f, nullopt}, // the session started over
         {{1, 87.0f, 1.2, 0.1f}, 87.0f, nullopt}},
        "start over");
}

TEST(LapTiming, SectorTimesFromTheSectorLines) {
    LapTiming timing;
    std::vector<float> starts{1.0f / 3, 2.0f / 3};
    std::optional<kerbwise::sim_bridge_plugin::LapCompleted> lap;
    // 90 s laps sampled every 0.5 s; the first lap is joined halfway.
    double t = 45.0;
    for (int lap_number = 1; lap_number <= 3; ++lap_number) {
        for (; t < lap_number * 90.0 - 1e-9; t += 0.5) {
            float pct = static_cast<float>(std::fmod(t, 90.0) / 90.0);
            auto done = timing.observe({lap_number, lap_number == 1 ? -1.0f : 90.0f, t, pct}, starts);
            if (done)
                lap = done;
        }
        // The crossing of the line, then the new time a moment later.
        auto crossed = timing.observe({lap_number + 1, lap_number == 1 ? -1.0f : 90.0f, t, 0.0f}, starts);
        ASSERT_FALSE(crossed);
        auto done = timing.observe({lap_number + 1, 90.0f + lap_number, t + 0.25, 0.0028f}, starts);
        t += 0.5;
        ASSERT_TRUE(done) << lap_number;
        EXPECT_EQ(done->lap_number, lap_number);
        if (lap_number == 1) {
            EXPECT_TRUE(done->sectors.empty()); // joined halfway
        } else {
            ASSERT_EQ(done->sectors.size(), 3u);
            for (double sector : done->sectors)
                EXPECT_NEAR(sector, 30.0, 0.01);
        }
    }
}

// A reader held up on a busy machine looks again only after the car has
// passed a sector line and the line: the crossings in between are timed from
// the looks around them, as the car went on at its pace.
TEST(LapTiming, SectorLinesPassedBetweenTwoLooksAreTimedFromTheLooksAroundThem) {
    const std::vector<float> starts{1.0f / 3, 2.0f / 3};
    struct Case {
        const char* name;
        std::vector<LapObservation> looks; // 90 s laps at an even pace, the line at 90 s, 180 s, 270 s
        int timed_lap;
    };
    const std::vector<Case> cases{
        {"the last sector line and the line",
         {{1, 91.0f, 89.1, 0.99f}, {2, 91.0f, 90.9, 0.01f}, {2, 91.0f, 135.0, 0.5f}, {3, 90.0f, 189.0, 0.1f}},
         2},
        {"both sector lines and the line",
         {{1, 91.0f, 89.1, 0.99f}, {2, 91.0f, 90.9, 0.01f}, {2, 91.0f, 108.0, 0.2f}, {3, 90.0f, 216.0, 0.4f}},
         2},
        {"then the first sector line of the next lap",
         {{2, 91.0f, 179.1, 0.99f},
          {3, 91.0f, 180.9, 0.01f},
          {3, 91.0f, 225.0, 0.5f},
          {4, 90.0f, 279.0, 0.1f}},
         3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LapTiming timing;
        std::optional<kerbwise::sim_bridge_plugin::LapCompleted> lap;
        for (const auto& look : c.looks)
            if (auto done = timing.observe(look, starts))
                lap = done;
        ASSERT_TRUE(lap);
        EXPECT_EQ(lap->lap_number, c.timed_lap);
        ASSERT_EQ(lap->sectors.size(), 3u);
        for (double sector : lap->sectors)
            EXPECT_NEAR(sector, 30.0, 0.01);
    }
}

} // namespace
