/*
 * Matches the names of running processes against a fixed table of simulators and answers four
 * commands from the result. A ProcessSnapshot reads the process list once and keeps lower-cased
 * names; running_sims and any_sim_runs then walk the table and ask it about the rows. The
 * detecting commands take a new snapshot when they need one, so no process state is kept between
 * calls, while list_known_sims reads the table alone.
 */
#include "kerbwise/sim_process_commands.hpp"

#include "base/json/command_args.hpp"
#include "base/text.hpp"

#include <algorithm>
#include <array>

namespace kerbwise {

namespace {

// Row order is answer order, since the rows are walked front to back. The array size must follow
// the number of rows: too many do not compile, too few leave empty rows at the end. A process name
// with a "k" or a non-ASCII letter would break the lower-casing rule the snapshot relies on.
constexpr std::array<KnownSim, 15> table{{
    {"iracing", "iRacing", "iRacingUI.exe"},
    {"iracing_sim", "iRacing Simulator", "iRacingSim64DX11.exe"},
    {"assetto_corsa", "Assetto Corsa", "AssettoCorsa.exe"},
    {"acc", "Assetto Corsa Competizione", "AC2-Win64-Shipping.exe"},
    {"lmu", "Le Mans Ultimate", "LMU.exe"},
    {"rf2", "rFactor 2", "rFactor2.exe"},
    {"ams2", "Automobilista 2", "AMS2AVX.exe"},
    {"raceroom", "RaceRoom", "RRRE64.exe"},
    {"f1_24", "F1 24", "F1_24.exe"},
    {"f1_23", "F1 23", "F1_23.exe"},
    {"dirt_rally_2", "DiRT Rally 2.0", "dirtrally2.exe"},
    {"wrc", "EA Sports WRC", "wrc.exe"},
    {"beamng", "BeamNG.drive", "BeamNG.drive.exe"},
    {"project_cars_2", "Project CARS 2", "pCARS2AVX.exe"},
    {"project_cars_3", "Project CARS 3", "pCARS3.exe"},
}};

SimInfo info(const KnownSim& sim, bool running) {
    return SimInfo{std::string(sim.id), std::string(sim.name), std::string(sim.process_name), running,
                   std::nullopt};
}

// Ids are compared exactly, so "ACC" does not find "acc". The pointer leads into the static table
// and stays valid; an unknown id gives null.
const KnownSim* find_sim(std::string_view id) {
    auto found = std::find_if(table.begin(), table.end(), [id](const KnownSim& sim) { return sim.id == id; });
    return found == table.end() ? nullptr : &*found;
}

} // namespace

std::span<const KnownSim> known_sims() {
    return table;
}

ProcessSnapshot ProcessSnapshot::take() {
    auto processes = platform::running_processes();
    // A process list that cannot be read becomes an empty snapshot, so detection then answers that
    // nothing runs instead of failing. The span only has to last through the constructor, which
    // keeps its own strings.
    return ProcessSnapshot(processes ? std::span<const platform::RunningProcess>(*processes)
                                     : std::span<const platform::RunningProcess>());
}

ProcessSnapshot::ProcessSnapshot(std::span<const platform::RunningProcess> processes) {
    m_names.reserve(processes.size());
    for (const auto& process : processes) {
        // A name that is not UTF-8 keeps U+FFFD in place of its bad bytes and
        // matches no row. The table is ASCII without a "k", and the only
        // other character whose lower case is ASCII is the Kelvin sign (k),
        // so ASCII lower-casing matches exactly what full Unicode
        // lower-casing would.
        std::string text;
        base::text::append_utf8_lossy(text, process.name);
        m_names.push_back(base::text::ascii_lower(text));
    }
}

// Compares whole names, extension included: "LMU.EXE" matches the row "LMU.exe", while "LMU" and
// "xLMU.exe" do not. Several processes of one name still count as one running simulator.
bool ProcessSnapshot::runs(const KnownSim& sim) const {
    std::string wanted = base::text::ascii_lower(sim.process_name);
    return std::find(m_names.begin(), m_names.end(), wanted) != m_names.end();
}

std::vector<SimInfo> running_sims(const ProcessSnapshot& snapshot) {
    std::vector<SimInfo> running;
    for (const KnownSim& sim : table)
        if (snapshot.runs(sim))
            running.push_back(info(sim, true));
    return running;
}

bool any_sim_runs(const ProcessSnapshot& snapshot) {
    return std::any_of(table.begin(), table.end(), [&](const KnownSim& sim) { return snapshot.runs(sim); });
}

std::expected<void, std::string> provide_sim_process_commands(AppCommandRouter& router) {
    KW_TRY(router.provide("detect_running_sims", SyncCommand([](const nlohmann::json&) {
                              return base::answer(running_sims(ProcessSnapshot::take()));
                          })));
    KW_TRY(router.provide("is_sim_running", SyncCommand([](const nlohmann::json& args) {
                              auto id =
                                  base::json::read_command_arg<std::string>(args, "is_sim_running", "simId");
                              if (!id)
                                  return base::refuse(id.error());
                              const KnownSim* sim = find_sim(*id);
                              // An unknown id answers false before any process list is read.
                              return base::answer(sim != nullptr && ProcessSnapshot::take().runs(*sim));
                          })));
    KW_TRY(router.provide("is_any_sim_running", SyncCommand([](const nlohmann::json&) {
                              return base::answer(any_sim_runs(ProcessSnapshot::take()));
                          })));
    KW_TRY(router.provide("list_known_sims", SyncCommand([](const nlohmann::json&) {
                              std::vector<SimInfo> all;
                              for (const KnownSim& sim : table)
                                  all.push_back(info(sim, false));
                              return base::answer(all);
                          })));
    return {};
}

} // namespace kerbwise
