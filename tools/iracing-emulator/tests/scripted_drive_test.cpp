// The scripted drive in real time, as the simulator ticks: at its rate
// whatever the machine's load.

#include "iracing_emulator/drive_script.hpp"
#include "iracing_emulator/emulator.hpp"
#include "iracing_emulator/object_prefix.hpp"
#include "iracing_emulator/scripted_drive.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A drive held up half a second (a busy machine) goes on at its rate from
// there: it does not write the ticks it owes one right after the other,
// which a reader could never tell apart. So the drive ends that much later
// than its script says; a busy machine only makes it later still.
TEST(ScriptedDrive, AHeldUpDriveGoesOnAtItsRateInsteadOfCatchingUp) {
    iracing_emulator::ScopedObjectPrefix prefix;
    auto emulator = iracing_emulator::IRacingEmulator::create();
    ASSERT_TRUE(emulator) << emulator.error();
    auto script = iracing_emulator::parse_drive_script("wait 300ms\nincident\nwait 1s\n");
    ASSERT_TRUE(script) << script.error();
    iracing_emulator::ScriptedDrive drive(*emulator, std::move(*script));
    constexpr auto held_up = 500ms;
    drive.on_command([&](double, const iracing_emulator::DriveStep& step) {
        if (std::holds_alternative<iracing_emulator::drive::Incident>(step.command))
            std::this_thread::sleep_for(held_up);
    });

    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(drive.run());
    const auto took = std::chrono::steady_clock::now() - started;
    const auto scripted = std::chrono::duration<double>(drive.elapsed_s());
    const auto tick = std::chrono::duration<double>(1.0 / emulator->tick_rate());
    EXPECT_GE(took, scripted + held_up - 2 * tick)
        << std::chrono::duration<double>(took).count() << " s for a script of " << scripted.count() << " s";
}

} // namespace
