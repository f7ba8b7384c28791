// The detector on what the bridge reads from the emulated simulator: the
// simulator ticks at 60 Hz and the daemon's 50 ms pass sees every third
// tick. The drive is stepped tick by tick, and each pass is stamped with the
// drive's own time, so nothing here waits.

#include "activity_store/detector/activity_detector.hpp"
#include "iracing_emulator/drive_script.hpp"
#include "iracing_emulator/emulator.hpp"
#include "iracing_emulator/object_prefix.hpp"
#include "iracing_emulator/scripted_drive.hpp"
#include "sim_bridge/adapters/iracing/shared_memory/memory_reader.hpp"
#include "sim_bridge/adapters/iracing/shared_memory/standings_query.hpp"
#include "sim_bridge/adapters/iracing/shared_memory/telemetry_query.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace activity_store;
using namespace activity_store::detector;
namespace shared_memory = sim_bridge::adapters::iracing::shared_memory;

constexpr int ticks_per_pass = 3;
constexpr std::uint64_t drive_start_ms = 1781553472000;

struct DriveRecord {
    std::vector<std::string> activities;              // "tick N: type: description"
    std::vector<std::int32_t> incident_count_by_tick; // index 0 is tick 1
};

DriveRecord drive_through_the_bridge(std::string_view script_text) {
    iracing_emulator::ScopedObjectPrefix prefix;
    auto emulator = iracing_emulator::IRacingEmulator::create();
    if (!emulator)
        throw std::runtime_error(emulator.error());
    auto script = iracing_emulator::parse_drive_script(script_text);
    if (!script)
        throw std::runtime_error(script.error());
    iracing_emulator::ScriptedDrive drive(*emulator, std::move(*script));
    shared_memory::MemoryReader reader(emulator->image());
    reader.take();

    ActivityDetector detector(ActivitySource::Skimla);
    DriveRecord record;
    for (int tick = 1; drive.step(); ++tick) {
        record.incident_count_by_tick.push_back(drive.incident_count());
        if (tick % ticks_per_pass != 0)
            continue;
        auto take = reader.take();
        if (!take.state)
            throw std::runtime_error(fmt::format("no state at tick {}", tick));
        std::uint64_t now_ms = drive_start_ms + static_cast<std::uint64_t>(tick) * 50 / ticks_per_pass;
        auto telemetry = shared_memory::read_telemetry(*take.state, now_ms);
        auto standings = shared_memory::read_standings(*take.state, now_ms);
        for (const auto& activity : detector.process(telemetry, nullptr, &standings))
            record.activities.push_back(
                fmt::format("tick {}: {}: {}", tick, activity.activity_type, activity.description));
    }
    return record;
}

// The count rises on tick 61 and again on tick 62, between the passes at
// ticks 60 and 63: no pass sees the count of 1, yet both steps are reported.
// A rise inside the cooldown (tick 122) waits for the first pass after it.
TEST(DetectorOnTheBridge, IncidentStepsBetweenPassesAreAllCounted) {
    auto drive = drive_through_the_bridge("pace lap=90\n"
                                          "wait 1s\n"
                                          "incident\n"
                                          "wait 16ms\n"
                                          "incident\n"
                                          "wait 1s\n"
                                          "incident\n"
                                          "wait 2s\n");
    const auto& counts = drive.incident_count_by_tick;
    ASSERT_GT(counts.size(), 200u);
    EXPECT_EQ(std::count(counts.begin(), counts.end(), 1), 1) << "the count of 1 lasts a single tick";
    EXPECT_EQ(counts[60 - 1], 0);
    EXPECT_EQ(counts[61 - 1], 1);
    EXPECT_EQ(counts[63 - 1], 2);
    EXPECT_EQ(counts[122 - 1], 3);
    EXPECT_EQ(drive.activities, (std::vector<std::string>{
                                    "tick 63: contact: +2x incident (total: 2x)",
                                    // 1050 ms after the contact at tick 63; 2000 ms pass by tick 183.
                                    "tick 183: minor_incident: +1x incident (total: 3x)",
                                }));
}

TEST(DetectorOnTheBridge, ADriveGivesItsActivitiesInOrder) {
    auto drive = drive_through_the_bridge("pace lap=90 wall=900ms\n"
                                          "wait 100ms\n"
                                          "position 4\n"
                                          "wait 100ms\n"
                                          "position 2\n"
                                          "flag yellow\n"
                                          "wait 200ms\n"
                                          "flag green\n"
                                          "spin 250ms\n"
                                          "laps 2\n"
                                          "pit enter\n"
                                          "wait 500ms\n"
                                          "pit exit\n"
                                          "wait 200ms\n");
    std::vector<std::string> kinds;
    for (const auto& line : drive.activities)
        kinds.push_back(line.substr(line.find(": ") + 2));
    EXPECT_EQ(kinds, (std::vector<std::string>{
                         "passed: P1 → P4",
                         "overtake: P4 → P2",
                         "yellow_flag: Yellow flag displayed",
                         "green_flag: Track clear, green flag",
                         "spin: Spin detected at 50% track", // as its slide first shows
                         "lap_pb: Lap 1 - 1:30.000",
                         // The car enters its pit box as it starts lap 3: one pass, pit rule first.
                         "pit_entry: Entered pits on lap 3",
                         "lap_completed: Lap 2 - 1:30.000",
                         "pit_exit: Exited pits on lap 3",
                     }))
        << fmt::format("{}", fmt::join(drive.activities, "\n"));
}

} // namespace
