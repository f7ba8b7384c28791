#pragma once
// An emulator in the test's process and the states a reader takes from its
// memory, for tests of what the queries make of one state.

#include "iracing_emulator/emulator.hpp"
#include "iracing_emulator/object_prefix.hpp"
#include "sim_bridge/adapters/iracing/shared_memory/memory_reader.hpp"

#include <algorithm>
#include <gtest/gtest.h>
#include <initializer_list>
#include <stdexcept>
#include <string_view>

namespace sim_bridge_tests {

using iracing_emulator::EmulatorOptions;
using iracing_emulator::IRacingEmulator;
using iracing_emulator::VarSpec;
using sim_bridge::adapters::iracing::shared_memory::MemoryReader;
using sim_bridge::adapters::iracing::shared_memory::SimState;

// The standard variables without `names`, and with `extra`.
inline std::vector<VarSpec> variables_without(std::initializer_list<std::string_view> names,
                                              std::vector<VarSpec> extra = {}) {
    auto vars = iracing_emulator::standard_variables();
    std::erase_if(vars, [&](const VarSpec& var) {
        return std::find(names.begin(), names.end(), var.name) != names.end();
    });
    vars.insert(vars.end(), extra.begin(), extra.end());
    return vars;
}

class EmulatedStates {
  public:
    explicit EmulatedStates(EmulatorOptions options = {})
        : emulator(created(std::move(options))), reader(emulator.image()) {
        reader.take(); // the first take only records the tick
    }

    // Ticks the emulator and takes the state it wrote.
    SimState next() {
        emulator.tick();
        auto take = reader.take();
        if (!take.state)
            throw std::runtime_error("the emulator's tick gave no state");
        return std::move(*take.state);
    }

    iracing_emulator::ScopedObjectPrefix prefix; // first: the emulator's objects live under it
    IRacingEmulator emulator;
    MemoryReader reader;

  private:
    static IRacingEmulator created(EmulatorOptions options) {
        auto emulator = IRacingEmulator::create(std::move(options));
        if (!emulator)
            throw std::runtime_error(emulator.error());
        return std::move(*emulator);
    }
};

} // namespace sim_bridge_tests
