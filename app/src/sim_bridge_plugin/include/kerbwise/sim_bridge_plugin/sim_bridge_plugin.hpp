#pragma once
// The "sim-bridge" plugin: the page's live simulator data. Its commands
// take no arguments and answer at once from the live service's newest
// sample; without a connected simulator all but get_available_sims fail
// with "Simulator not connected". Each completed lap is announced to the
// main window as "sim-bridge://lap-completed".

#include "base/command_result.hpp"
#include "desktop/plugin.hpp"
#include "kerbwise/sim_bridge_plugin/live_sim_service.hpp"

#include <memory>
#include <optional>
#include <string_view>

namespace kerbwise::sim_bridge_plugin {

inline constexpr std::string_view plugin_name = "sim-bridge";
inline constexpr std::string_view lap_completed_event = "sim-bridge://lap-completed";
inline constexpr std::string_view not_connected_message = "Simulator not connected";

// The answer of one of its commands; none for another name. Without a
// service (before the windows exist) no simulator is connected.
std::optional<base::CommandResult> answer_command(const LiveSimService* service, std::string_view command);

std::unique_ptr<desktop::Plugin> init_sim_bridge_plugin(LiveSimServiceOptions options = {});

} // namespace kerbwise::sim_bridge_plugin
