#pragma once
// Which known simulators run on this machine, by process name alone:
// detect_running_sims, is_sim_running, is_any_sim_running, list_known_sims.
// All four are synchronous; each probing call takes one process snapshot.

#include "kerbwise/command_router.hpp"
#include "platform/process_list.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kerbwise {

struct KnownSim {
    std::string_view id;
    std::string_view name;
    std::string_view process_name;
};

// The fifteen simulators, in the order of every answer.
std::span<const KnownSim> known_sims();

struct SimInfo {
    std::string id;
    std::string name;
    std::string process_name; // the table's, not the name the process was found under
    bool is_running = false;
    std::optional<std::string> window_title; // always none
};

constexpr auto record_description(std::type_identity<SimInfo>) {
    return base::json::record<SimInfo>("SimInfo", base::json::field<&SimInfo::id>("id"),
                                       base::json::field<&SimInfo::name>("name"),
                                       base::json::field<&SimInfo::process_name>("process_name"),
                                       base::json::field<&SimInfo::is_running>("is_running"),
                                       base::json::field<&SimInfo::window_title>("window_title"));
}

// The names of the running processes at one moment, lower-cased.
class ProcessSnapshot {
  public:
    // The system's process list now; empty when it cannot be read.
    static ProcessSnapshot take();
    explicit ProcessSnapshot(std::span<const platform::RunningProcess> processes);

    bool runs(const KnownSim& sim) const;

  private:
    std::vector<std::string> m_names;
};

std::vector<SimInfo> running_sims(const ProcessSnapshot& snapshot);
bool any_sim_runs(const ProcessSnapshot& snapshot);

std::expected<void, std::string> provide_sim_process_commands(AppCommandRouter& router);

} // namespace kerbwise
