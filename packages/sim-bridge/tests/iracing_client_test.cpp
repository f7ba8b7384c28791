#include "base/log.hpp"
#include "iracing_emulator/emulator.hpp"
#include "iracing_emulator/object_prefix.hpp"
#include "sim_bridge/adapters/iracing/iracing_timing.hpp"
#include "sim_bridge/adapters/iracing/shared_memory/iracing_client.hpp"

#include <atomic>
#include <gtest/gtest.h>
#include <stop_token>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using iracing_emulator::IRacingEmulator;
using sim_bridge::adapters::iracing::IRacingTiming;
using sim_bridge::adapters::iracing::shared_memory::IRacingClient;

// A bridge may cut the simulator's memory at any moment, also in the middle
// of a look. A reader that looks as fast as it can while the memory is cut
// and grown back thousands of times is never brought down by a cut: it
// drops the connection and tells why, and once the memory is whole again
// it takes states from it as before.
TEST(IRacingClient, AMemoryCutAtAnyMomentOfALookIsToldAndReadAgain) {
    // Small, so that laying it out again after each cut is quick.
    constexpr std::size_t memory_size = 128 * 1024;
    struct Case {
        std::string name;
        std::size_t cut_to;
    };
    const Case cases[] = {
        {"cut to nothing", 0},
        {"cut to the header's page", 4096},
        {"cut inside the buffer rows", memory_size - 4096},
    };
    constexpr int cuts = 2000;
    IRacingTiming timing;
    timing.open_retry = 1ms;
    timing.event_wait = 1ms;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        iracing_emulator::ScopedObjectPrefix prefix;
        base::log::Capture capture{"warn"};
        auto emulator = IRacingEmulator::create({.memory_size = memory_size});
        ASSERT_TRUE(emulator) << emulator.error();
        ASSERT_TRUE(emulator->set_session_yaml("WeekendInfo:\n TrackDisplayName: Spa\n"));

        std::stop_source cutting;
        std::jthread cutter([&] {
            for (int i = 0; i < cuts; ++i) {
                emulator->tick();
                std::this_thread::yield();
                if (!emulator->cut_memory(c.cut_to) || !emulator->restore_memory()) {
                    ADD_FAILURE() << "the emulator could not cut its memory";
                    break;
                }
            }
            cutting.request_stop();
        });
        int connections = 0;
        while (!cutting.stop_requested()) {
            auto client = IRacingClient::open(timing, cutting.get_token());
            if (!client)
                continue;
            ++connections;
            while (!cutting.stop_requested() && client->is_connected())
                client->take_next_state();
        }
        cutter.join();
        EXPECT_GT(connections, 1) << "the cuts end connections";
        bool told = false;
        for (const auto& line :
             capture.messages("sim_bridge::adapters::iracing::shared_memory", base::log::Level::Warn))
            told = told || line.starts_with("iRacing's memory changed its size from ");
        EXPECT_TRUE(told);

        // Whole again, the memory reads as before.
        auto client = IRacingClient::open(timing, {});
        ASSERT_TRUE(client);
        client->take_next_state(); // only records the tick
        emulator->tick();
        EXPECT_TRUE(client->take_next_state());
    }
}

} // namespace
