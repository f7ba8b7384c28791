/*
 * Finds running simulators by comparing the names in a process list with a fixed table. The list
 * is reduced to a set of lower-case names, and each table row that matches one of them yields a
 * single result. A row's probe runs only after its process was found, and tells whether the shared
 * memory can be opened as well. Results come in table order, not in the order of the process list.
 */
#include "sim_bridge/provider/auto_detect/detect_running_simulators.hpp"

#include "base/text.hpp"
#include "platform/process_list.hpp"
#include "sim_bridge/provider/auto_detect/probes.hpp"

#include <array>
#include <initializer_list>
#include <set>
#include <string>

namespace sim_bridge {
namespace {

struct SimulatorRow {
    // Compared with lower-cased names, so a capital letter here would never match.
    std::initializer_list<std::string_view> process_names; // lower case, in checking order
    std::string_view reported_name;
    SimulatorType kind;
    bool (*probe)(); // null: no probe, memory reported unavailable
};

const std::array<SimulatorRow, 7> simulator_table = {{
    {{"iracingsim64dx11.exe", "iracingsim64dx12.exe", "iracingsim.exe"},
     "iRacingSim64DX11.exe",
     SimulatorType::IRacing,
     &probe_iracing_shared_memory},
    {{"acs.exe", "assettocorsa.exe"},
     "acs.exe",
     SimulatorType::AssettoCorsa,
     &probe_assetto_corsa_shared_memory},
    {{"ac2-win64-shipping.exe", "acc.exe"},
     "AC2-Win64-Shipping.exe",
     SimulatorType::Acc,
     &probe_acc_shared_memory},
    {{"rfactor2.exe"}, "rFactor2.exe", SimulatorType::RFactor2, &probe_rfactor2_shared_memory},
    {{"le mans ultimate.exe", "lmu.exe"},
     "Le Mans Ultimate.exe",
     SimulatorType::LeMansUltimate,
     &probe_lmu_shared_memory},
    {{"ams2avx.exe", "ams2.exe"}, "AMS2AVX.exe", SimulatorType::Automobilista2, &probe_ams2_shared_memory},
    {{"rrre64.exe", "rrre.exe"}, "RRRE64.exe", SimulatorType::RaceRoom, nullptr},
}};

// Takes the first column of each line: "ACS.exe","1234" is cut at the comma, loses its quotes and
// becomes acs.exe. A last line without a line break counts too, and an empty line adds an empty
// name that matches no row.
std::set<std::string, std::less<>> process_names(std::string_view process_list) {
    std::string text;
    base::text::append_utf8_lossy(text, process_list);
    std::set<std::string, std::less<>> names;
    std::string_view rest = text;
    while (true) {
        auto end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        line = line.substr(0, line.find(','));
        while (line.starts_with('"'))
            line.remove_prefix(1);
        while (line.ends_with('"'))
            line.remove_suffix(1);
        // The table's names are ASCII, so ASCII lower-casing finds what full
        // Unicode lower-casing would.
        names.insert(base::text::ascii_lower(line));
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    return names;
}

// Every recognised name of the table, for a scan that reads only the
// processes that may bear one.
const std::vector<std::string_view>& recognised_names() {
    // Built on first use and kept, so the reference handed out stays valid. The views point at the
    // table's string literals.
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> all;
        for (const auto& row : simulator_table)
            all.insert(all.end(), row.process_names.begin(), row.process_names.end());
        return all;
    }();
    return names;
}

} // namespace

std::vector<DetectedSimulator> detect_simulators_in(std::string_view process_list) {
    auto names = process_names(process_list);
    std::vector<DetectedSimulator> found;
    for (const auto& row : simulator_table) {
        for (std::string_view candidate : row.process_names) {
            if (names.contains(candidate)) {
                // The reported name is fixed per row: a match on assettocorsa.exe is still
                // reported as acs.exe. The break keeps two matching processes from giving two
                // results.
                found.push_back({std::string(row.reported_name), row.probe ? row.probe() : false, row.kind});
                break;
            }
        }
    }
    return found;
}

std::vector<DetectedSimulator> detect_running_simulators() {
    auto list = platform::process_list_csv(recognised_names());
    // Without a process list the result is empty, the same as when no simulator runs.
    return detect_simulators_in(list ? *list : std::string());
}

} // namespace sim_bridge
