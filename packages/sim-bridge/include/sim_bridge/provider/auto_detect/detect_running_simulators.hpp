#pragma once
// Which known simulators run right now: the process list looked up in a fixed
// table of seven simulators, in table order, at most one record each, with
// the simulator's shared-memory probe. Never fails and never logs.

#include "sim_bridge/provider/auto_detect/detected_simulator.hpp"

#include <string_view>
#include <vector>

namespace sim_bridge {

// Lists the running processes once (synchronously), reading further only
// those whose command name may be one of the table's names (Wine and Proton
// give a Windows program's process its program's name); an unreadable
// process list gives an empty result.
std::vector<DetectedSimulator> detect_running_simulators();

// The same over a process list given as text in the form of
// `tasklist /FO CSV /NH`: the text before the first comma of each line,
// quotes stripped from both ends, lower-cased, is a process name.
std::vector<DetectedSimulator> detect_simulators_in(std::string_view process_list);

} // namespace sim_bridge
