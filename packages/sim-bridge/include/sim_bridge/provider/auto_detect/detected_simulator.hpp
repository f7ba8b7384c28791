#pragma once

#include "sim_bridge/provider/auto_detect/simulator_type.hpp"

#include <string>

namespace sim_bridge {

// One simulator found running.
struct DetectedSimulator {
    std::string process_name;             // the scan table's spelling, whatever name was found
    bool shared_memory_available = false; // the simulator's probe at the time of the scan
    SimulatorType kind = SimulatorType::Unknown;

    friend bool operator==(const DetectedSimulator&, const DetectedSimulator&) = default;
};

} // namespace sim_bridge
