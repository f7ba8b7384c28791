/*
 * Checks when a reader over the simulator's memory hands out a state, when it holds one back, and
 * what a state contains. Values are set in the emulator, a tick publishes them, and a take then
 * yields them once; a second take without a new tick yields nothing. Most tests work on the
 * emulator's live memory through a shared fixture, while the damage test works on private copies
 * of its bytes. The last test runs a writer thread against the reader to provoke rows that change
 * during a copy.
 */
#include "emulated_states.hpp"
#include "sim_bridge/adapters/iracing/shared_memory/memory_layout.hpp"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

namespace {

using namespace sim_bridge_tests;
using iracing_emulator::VarType;
namespace layout = sim_bridge::adapters::iracing::shared_memory::layout;

TEST(MemoryReader, AStateOnlyForANewTick) {
    EmulatedStates states;
    auto& e = states.emulator;
    auto& reader = states.reader;
    // The fixture's first take only recorded the tick.
    EXPECT_FALSE(reader.take().state);
    e.set("Lap", 3);
    e.tick();
    auto take = reader.take();
    ASSERT_TRUE(take.state);
    EXPECT_TRUE(take.tick_advanced);
    EXPECT_EQ(take.state->read<std::int32_t>("Lap"), 3);
    EXPECT_FALSE(reader.take().state);
    // While ticks are frozen the emulator refuses to tick, and the reader must report no advance,
    // so a stalled simulator can be told from one that goes on.
    e.freeze_ticks();
    EXPECT_FALSE(e.tick());
    EXPECT_FALSE(reader.take().tick_advanced);
    e.freeze_ticks(false);

    // Without a connection a take gives no state, even though a tick was asked for just before.
    // Once connected again, the first take after a tick already yields a state, with no extra take
    // needed to record the tick.
    e.set_connected(false);
    e.tick();
    EXPECT_FALSE(reader.connected());
    EXPECT_FALSE(reader.take().state);
    e.set_connected(true);
    e.tick();
    EXPECT_TRUE(reader.take().state);
}

TEST(MemoryReader, SessionTextParsedAgainOnlyWhenItsCounterChanges) {
    EmulatedStates states;
    auto& e = states.emulator;
    ASSERT_TRUE(e.set_session_yaml("WeekendInfo:\n TrackDisplayName: Spa\n"));
    SimState first = states.next();
    SimState second = states.next();
    // Comparing addresses shows that both states share one parsed session. Both are still alive
    // here, so the equal addresses cannot come from freed memory being used again.
    EXPECT_EQ(&first.session_info(), &second.session_info());
    EXPECT_EQ(first.session_info().find_path({"WeekendInfo", "TrackDisplayName"})->text(), "Spa");

    // Text that does not parse gives no state, tick after tick, until the next good text.
    ASSERT_TRUE(e.set_session_yaml("WeekendInfo: a: b\n"));
    // The earlier good text must not be handed out in place of the broken one. tick_advanced stays
    // true, so a caller can tell unreadable text from a simulator that has stopped ticking.
    for (int i = 0; i < 3; ++i) {
        e.tick();
        auto take = states.reader.take();
        EXPECT_FALSE(take.state);
        EXPECT_TRUE(take.tick_advanced);
    }
    ASSERT_TRUE(e.set_session_yaml("WeekendInfo:\n TrackDisplayName: Monza\n"));
    EXPECT_EQ(states.next().session_info().find_path({"WeekendInfo", "TrackDisplayName"})->text(), "Monza");
}

TEST(MemoryReader, ReadsVariablesByNameAndType) {
    EmulatorOptions options;
    options.variables = {{"Flags", VarType::BitField}, {"Count", VarType::Int}, {"Ratio", VarType::Float},
                         {"Time", VarType::Double},    {"Pit", VarType::Bool},  {"Letter", VarType::Char},
                         {"Cars", VarType::Int, 4}};
    EmulatedStates states(options);
    auto& e = states.emulator;
    e.set("Flags", 0x108);
    e.set("Count", -7);
    e.set("Ratio", 0.5);
    e.set("Time", 1e10);
    e.set("Pit", 1);
    e.set("Letter", 'k');
    e.set("Cars", 3, 42);
    SimState state = states.next();
    EXPECT_EQ(state.read<std::int32_t>("Flags"), 0x108); // a bit field reads as a 32-bit integer
    EXPECT_EQ(state.read<std::int32_t>("Count"), -7);
    EXPECT_EQ(state.read<float>("Ratio"), 0.5f);
    EXPECT_EQ(state.read<double>("Time"), 1e10);
    EXPECT_EQ(state.read<bool>("Pit"), true);
    EXPECT_EQ(state.read<char>("Letter"), 'k');
    // With four elements, index 3 is the last one, and index 4 yields an empty result instead of
    // the bytes that follow in the row.
    EXPECT_EQ(state.read<std::int32_t>("Cars", 3), 42);
    EXPECT_FALSE(state.read<std::int32_t>("Cars", 4));
    // Types must match exactly. An integer is not converted to float, and a float is not widened
    // to double, although that would lose nothing. An unknown name gives the same empty result.
    EXPECT_FALSE(state.read<float>("Count"));
    EXPECT_FALSE(state.read<double>("Ratio"));
    EXPECT_FALSE(state.read<std::int32_t>("Missing"));
    EXPECT_EQ(state.vars().find("Cars")->count, 4);
}

// The memory is outside input: a damaged header or table gives no state,
// never a read outside the memory (checked under AddressSanitizer on a heap
// copy of exactly the memory's size).
TEST(MemoryReader, DamagedMemoryGivesNoState) {
    EmulatorOptions options;
    options.memory_size = 64 * 1024;
    options.variables = {{"Speed", VarType::Float}, {"Lap", VarType::Int}, {"Cars", VarType::Int, 64}};
    EmulatedStates states(options);
    ASSERT_TRUE(states.emulator.set_session_yaml("WeekendInfo:\n TrackDisplayName: Spa\n"));
    states.emulator.tick();
    auto image = states.emulator.image();
    auto at = [](std::size_t offset) { return offset; };
    // Cases just past the end are derived from the size. For 65536 bytes, size / 144 is 455
    // entries, which at 144 bytes each fill 65520 bytes and leave 16, too few for the header in
    // front of them.
    std::int32_t size = static_cast<std::int32_t>(image.size());
    // The variable table starts right behind the header, so field f of entry i lies at header size
    // + i * entry size + f.
    auto var = [](int i, std::size_t field) {
        return layout::header::size + layout::var_header::size * i + field;
    };
    auto slot = [](int i, std::size_t field) { return layout::buffer_slot::at(i) + field; };

    // A case overwrites one 32-bit field and leaves all else intact, so a refusal can be traced to
    // that field.
    struct Case {
        std::string name;
        std::size_t offset;
        std::int32_t value;
    };
    // One tick was written, into slot 1: the newest row.
    const std::vector<Case> cases = {
        {"no buffers", at(layout::header::buffer_count), 0},
        {"five buffers", at(layout::header::buffer_count), 5},
        {"a negative buffer count", at(layout::header::buffer_count), -1},
        {"a negative row length", at(layout::header::buffer_length), -1},
        {"a row reaching past the end", at(layout::header::buffer_length), size},
        {"a row starting past the end", slot(1, layout::buffer_slot::row_offset), size},
        {"a row before the start", slot(1, layout::buffer_slot::row_offset), -16},
        {"a negative variable count", at(layout::header::var_count), -1},
        {"more variables than the memory holds", at(layout::header::var_count), size / 144},
        {"variables past the end", at(layout::header::var_headers_offset), size - 100},
        {"variables before the start", at(layout::header::var_headers_offset), -144},
        {"an unknown variable type", var(1, layout::var_header::type), 9},
        {"a negative variable offset", var(1, layout::var_header::row_offset), -4},
        {"a variable past its row", var(2, layout::var_header::row_offset), 64 * 1024},
        {"a negative element count", var(2, layout::var_header::count), -1},
        {"no elements", var(0, layout::var_header::count), 0},
        {"too many elements", var(2, layout::var_header::count), 0x40000000},
        {"session text past the end", at(layout::header::session_info_offset), size - 8},
        {"session text before the start", at(layout::header::session_info_offset), -1},
        {"a negative session length", at(layout::header::session_info_length), -5},
        {"a session length past the end", at(layout::header::session_info_length), size},
    };
    // The damage is done before the reader is built, so its first take already meets it. That take
    // records the tick; the second must have a newer tick, or it would give no state for that
    // reason alone and the damaged cases would prove nothing. Raising all slots by the same one
    // keeps slot 1 the newest.
    auto take_from_copy = [&](const std::function<void(std::vector<std::byte>&)>& damage) {
        std::vector<std::byte> copy(image.begin(), image.end());
        damage(copy);
        MemoryReader reader(copy);
        reader.take();
        // Every slot one tick newer, and the session text new as well.
        for (int i = 0; i < layout::max_buffers; ++i) {
            std::int32_t tick;
            // The counts lie in a plain byte buffer, so they are copied out and back instead of
            // being accessed through an integer pointer.
            std::memcpy(&tick, copy.data() + slot(i, layout::buffer_slot::tick_count), 4);
            ++tick;
            std::memcpy(copy.data() + slot(i, layout::buffer_slot::tick_count), &tick, 4);
        }
        return reader.take().state.has_value();
    };
    // This shows that the helper does yield a state when nothing is wrong, which gives the
    // refusals below their meaning.
    EXPECT_TRUE(take_from_copy([](auto&) {})) << "the undamaged copy";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(take_from_copy([&](auto& copy) { std::memcpy(copy.data() + c.offset, &c.value, 4); }));
    }
    // Memory shorter than the header, down to none at all and up to one byte too few, must be
    // refused before a header field is read.
    for (std::size_t length : {std::size_t{0}, std::size_t{4}, layout::header::size - 1}) {
        std::vector<std::byte> short_copy(image.begin(), image.begin() + static_cast<std::ptrdiff_t>(length));
        MemoryReader reader(short_copy);
        EXPECT_FALSE(reader.has_header());
        EXPECT_FALSE(reader.connected());
        EXPECT_FALSE(reader.take().state);
    }
}

// A row rewritten while it is copied is copied again, never handed out torn.
TEST(MemoryReader, NoTornRows) {
    EmulatorOptions options;
    options.buffer_count = 1; // the writer always rewrites the row being read
    options.variables = {{"Same", VarType::Int, 512}};
    EmulatedStates states(options);
    // Each tick publishes 512 elements of one value, so a row mixed from two ticks shows up as two
    // different values. The thread is declared after the fixture and is therefore stopped and
    // joined before the emulator goes away, also when a failed assertion leaves the test early.
    std::jthread writer([&](std::stop_token stop) {
        for (std::int32_t value = 1; !stop.stop_requested(); ++value) {
            for (std::size_t i = 0; i < 512; ++i)
                states.emulator.set("Same", i, value);
            states.emulator.tick();
        }
    });
    int whole = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (whole < 200 && std::chrono::steady_clock::now() < deadline) {
        auto take = states.reader.take();
        // No state is normal here: the writer may not have ticked since the last take. Such rounds
        // are not counted, and the deadline keeps the loop from running forever.
        if (!take.state)
            continue;
        auto first = take.state->read<std::int32_t>("Same", 0);
        for (std::size_t k = 1; k < 512; ++k)
            ASSERT_EQ(take.state->read<std::int32_t>("Same", k), first) << "torn at element " << k;
        ++whole;
    }
    // A slow machine may reach the deadline with fewer than 200 rows. One whole row is enough to
    // pass, but none would mean that nothing was compared.
    EXPECT_GT(whole, 0);
}

} // namespace
