#pragma once
// The session the daemon opens when the simulator's session information
// appears: "sess_iracing_{track part}_{unix seconds}", started now.

#include "activity_store/models/race_session.hpp"
#include "sim_bridge/sim_session_info.hpp"

#include <chrono>
#include <string>
#include <string_view>

namespace telvane {

// The first 30 characters of the track name that are Unicode letters or
// digits, or "_", in their order and case; everything else is dropped.
std::string track_part(std::string_view track_name);

// "practice", "qualify", "race", "time_trial" or "other".
std::string_view session_type_for(sim_bridge::SessionKind kind);

activity_store::RaceSession
build_session_from_info(const sim_bridge::SimSessionInfo& info,
                        std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

} // namespace telvane
