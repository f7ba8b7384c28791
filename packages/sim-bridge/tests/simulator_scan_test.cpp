/*
 * Checks how simulators are recognised from a process list and how their shared memory is probed.
 * detect_simulators_in is given written lists, while detect_running_simulators is tried against
 * real child processes started under simulator file names. Each scan test first takes a
 * ScopedObjectPrefix, so that the memory flag in a result depends on the mappings the test itself
 * creates. Those mappings and the emulator have to stay alive until the calls that expect to find
 * them are done.
 */
#include "iracing_emulator/emulator.hpp"
#include "iracing_emulator/object_prefix.hpp"
#include "iracing_emulator/stand_in_process.hpp"
#include "platform/shared_memory.hpp"
#include "sim_bridge/provider/auto_detect/detect_running_simulators.hpp"
#include "sim_bridge/provider/auto_detect/probes.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

namespace {

using iracing_emulator::ScopedObjectPrefix;
using sim_bridge::DetectedSimulator;
using sim_bridge::SimulatorType;
using test_support::ChildProcess;

TEST(SimulatorType, FormatsAsTheVariantName) {
    EXPECT_EQ(fmt::format("{}", SimulatorType::IRacing), "IRacing");
    EXPECT_EQ(fmt::format("{}", SimulatorType::LeMansUltimate), "LeMansUltimate");
    EXPECT_EQ(fmt::format("{}", SimulatorType::Acc), "Acc");
    EXPECT_EQ(fmt::format("{}", SimulatorType::Unknown), "Unknown");
}

TEST(SimulatorScan, ReadsTheProcessListTheWayTasklistWritesIt) {
    ScopedObjectPrefix prefix; // no simulator memory exists under it
    struct Case {
        std::string list;
        std::vector<DetectedSimulator> found;
    };
    // The names here are the ones reported, which need not be the ones listed: a list naming the
    // DX12 program or iracingsim.exe still yields iRacingSim64DX11.exe.
    const DetectedSimulator iracing{"iRacingSim64DX11.exe", false, SimulatorType::IRacing};
    const DetectedSimulator acc{"AC2-Win64-Shipping.exe", false, SimulatorType::Acc};
    const DetectedSimulator ac{"acs.exe", false, SimulatorType::AssettoCorsa};
    const DetectedSimulator lmu{"Le Mans Ultimate.exe", false, SimulatorType::LeMansUltimate};
    const DetectedSimulator raceroom{"RRRE64.exe", false, SimulatorType::RaceRoom};
    // Results follow a fixed order of simulators, not the order of the list: acc.exe comes before
    // iracingsim.exe in one list, yet iRacing is found first. Two programs of one simulator,
    // assettocorsa.exe and acs.exe, give a single result. A byte that is not valid UTF-8 in one
    // name does not keep the next line from being read.
    const std::vector<Case> cases = {
        {"", {}},
        {"\"bash\",\"12\"\n\"sleep\",\"13\"\n", {}},
        {"\"iRacingSim64DX12.exe\",\"40\",\"Console\"\n", {iracing}},
        {"\"acc.exe\",\"1\"\r\n\"iracingsim.exe\",\"2\"\r\n", {iracing, acc}},
        {"\"LMU.EXE\",\"7\"", {lmu}},
        {"\"\"\"le mans ultimate.exe\"\"\"", {lmu}}, // quotes stripped from both ends, no comma
        {"assettocorsa.exe\nacs.exe\n", {ac}},
        {"\"rrre.exe\",\"9\"\n", {raceroom}},
        {"\"iracingsim64dx11.exe \",\"1\"", {}}, // a blank is part of the name
        {"\"Caf\xE9.exe\",\"3\"\n\"rFactor2.exe\",\"4\"", {{"rFactor2.exe", false, SimulatorType::RFactor2}}},
        {"\"AMS2.exe\"", {{"AMS2AVX.exe", false, SimulatorType::Automobilista2}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(sim_bridge::detect_simulators_in(c.list), c.found);
    }
}

TEST(SimulatorScan, ProbesTellWhetherTheSimulatorsMemoryExists) {
    ScopedObjectPrefix prefix;
    EXPECT_FALSE(sim_bridge::probe_iracing_shared_memory());
    // Assetto Corsa's memory answers both of the pair's probes.
    auto assetto = platform::SharedMemory::create(sim_bridge::assetto_corsa_mapping_name, 4096);
    // The mapping exists as long as this object does, and the detection further down relies on it
    // for the true flag of acs.exe.
    ASSERT_TRUE(assetto);
    EXPECT_TRUE(sim_bridge::probe_assetto_corsa_shared_memory());
    EXPECT_TRUE(sim_bridge::probe_acc_shared_memory());
    EXPECT_FALSE(sim_bridge::probe_rfactor2_shared_memory());
    EXPECT_FALSE(sim_bridge::probe_lmu_shared_memory());
    EXPECT_FALSE(sim_bridge::probe_ams2_shared_memory());
    // Both names are matched, but only Assetto Corsa has memory under the prefix, so RaceRoom is
    // still reported, with false.
    EXPECT_EQ(sim_bridge::detect_simulators_in("acs.exe\nrrre64.exe\n"),
              (std::vector<DetectedSimulator>{{"acs.exe", true, SimulatorType::AssettoCorsa},
                                              {"RRRE64.exe", false, SimulatorType::RaceRoom}}));

    auto emulator = iracing_emulator::IRacingEmulator::create();
    ASSERT_TRUE(emulator) << emulator.error();
    // Counts the entries of this process's descriptor folder. Reading the folder needs a
    // descriptor too, but it is counted in both measurements and cancels out.
    auto open_descriptors = [] {
        return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                             std::filesystem::directory_iterator{});
    };
    auto before = open_descriptors();
    // A probe that kept one descriptor open would raise the count by 1000 here, far beyond any
    // chance variation.
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(sim_bridge::probe_iracing_shared_memory());
    EXPECT_EQ(open_descriptors(), before);
}

// Stand-ins for simulators: a copy of a small program under a simulator's
// file name, and a program run as Wine runs one, its command name the
// simulator's and a Windows path as its first argument.
TEST(SimulatorScan, FindsRunningProcessesByTheirFullNames) {
    ScopedObjectPrefix prefix;
    // The prefix is part of the folder name, so runs with different prefixes do not share a
    // folder.
    auto folder = std::filesystem::temp_directory_path() / ("kwtest-scan-" + prefix.prefix());
    std::filesystem::create_directories(folder);
    auto copy = folder / "iRacingSim64DX12.exe";
    std::filesystem::copy_file("/bin/sleep", copy);
    // The emulator provides the memory that makes the first result's flag true; the copied program
    // only sleeps and creates none.
    auto emulator = iracing_emulator::IRacingEmulator::create();
    ASSERT_TRUE(emulator);

    // Sixty seconds of sleep outlast the polling below, which waits about five seconds at most.
    auto iracing = ChildProcess::start({copy.string(), "60"}, {.output = test_support::Output::inherited});
    ASSERT_TRUE(iracing) << iracing.error();
    auto acc =
        iracing_emulator::start_stand_in("AC2-Win64-Shipping.exe", "C:\\Games\\ACC\\AC2-Win64-Shipping.exe");
    ASSERT_TRUE(acc) << acc.error();

    // A child shows in the list a moment after its start returns: the kernel
    // fills its name and environment late in its exec.
    auto found = sim_bridge::detect_running_simulators();
    // Up to 500 rounds of 10 ms each, ended as soon as two simulators are seen, so the usual run
    // is short.
    for (int tries = 0; tries < 500 && found.size() < 2; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        found = sim_bridge::detect_running_simulators();
    }
    ASSERT_GE(found.size(), 2u);
    // iRacing is first in the fixed order of results. The copy is named DX12 and is reported under
    // the DX11 name.
    EXPECT_EQ(found[0], (DetectedSimulator{"iRacingSim64DX11.exe", true, SimulatorType::IRacing}));
    // This one is searched for rather than expected at an index, and its flag is false because no
    // memory was created for it.
    EXPECT_NE(std::find(found.begin(), found.end(),
                        DetectedSimulator{"AC2-Win64-Shipping.exe", false, SimulatorType::Acc}),
              found.end());

    iracing->kill();
    acc->kill();
    std::filesystem::remove_all(folder);
}

} // namespace
