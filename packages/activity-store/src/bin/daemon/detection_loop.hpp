#pragma once
// The daemon's recording task: finds a running simulator, connects to
// iRacing, opens a session when the session information appears and closes
// it when it goes or the simulator is gone, and stores what the detector
// finds in each snapshot under the current session.

#include "daemon_state.hpp"
#include "kept_writes.hpp"
#include "sim_bridge/adapters/iracing/iracing_timing.hpp"

#include <chrono>
#include <stop_token>

namespace telvane {

struct DetectionTiming {
    std::chrono::milliseconds pass_period{50};     // the sleep after every pass
    std::chrono::milliseconds paused_period{500};  // each pass while detection is off
    std::chrono::milliseconds scan_interval{2000}; // a scan only once more than this has passed
    // The adapter's updater takes a state about once a pass, as the loop
    // reads one a pass: a state a tick would wake the daemon three times as
    // often for nothing.
    sim_bridge::adapters::iracing::IRacingTiming adapter{.updater_pause = std::chrono::milliseconds(50)};
    KeptWritesLimits writes{}; // writes the store could not take, and when they are tried again
};

// Runs until `stop` is requested; every wait inside ends with it. The
// current session then ends, at the loss of the simulator when it was lost.
void detection_loop(DaemonState& state, std::stop_token stop, DetectionTiming timing = {});

} // namespace telvane
