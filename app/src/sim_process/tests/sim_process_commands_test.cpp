// Simulator process detection against real processes: copies of a program
// named as the table's simulators. Other programs on the machine may run
// simulators too, so exact answers are taken from a snapshot of this test's
// own processes; the commands themselves are checked for what ours add.

#include "kerbwise/sim_process_commands.hpp"
#include "support/command_answer.hpp"
#include "test_support/temp_folder.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <set>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A copy of sleep(1) under a simulator's file name, running until destroyed.
class StandIn {
  public:
    // Starts the program under its full path as argv[0], unless argument0 gives another name for
    // the process to show. Returns once the process is spawned; it would end by itself after 60
    // seconds.
    StandIn(const fs::path& folder, const std::string& file_name, std::optional<std::string> argument0 = {}) {
        fs::path program = folder / file_name;
        if (!fs::exists(program))
            fs::copy_file("/bin/sleep", program);
        std::string arg0 = argument0.value_or(program.string());
        std::string seconds = "60";
        // The argument list needs writable characters, hence the named local strings, and must end
        // with a null pointer.
        char* argv[] = {arg0.data(), seconds.data(), nullptr};
        // posix_spawn returns an error number instead of setting errno. Throwing here also means
        // the destructor does not run, so kill never gets the initial -1, which would address
        // every process the user may signal.
        if (posix_spawn(&m_pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
            throw std::runtime_error("cannot start " + program.string());
    }
    // Waiting after the kill reaps the child; otherwise it would stay in the process list as a
    // zombie while later rows are checked.
    ~StandIn() {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    // Each object owns one process: a copy would kill and reap the same pid a second time.
    StandIn(const StandIn&) = delete;
    StandIn& operator=(const StandIn&) = delete;
    pid_t pid() const { return m_pid; }

  private:
    pid_t m_pid = -1;
};

// The process list as it is now, restricted to the stand-ins.
kerbwise::ProcessSnapshot snapshot_of(const std::vector<std::unique_ptr<StandIn>>& stand_ins) {
    // Filtering by pid rather than by name keeps a simulator that really runs on the machine out
    // of the exact comparisons.
    std::set<int> ours;
    for (const auto& stand_in : stand_ins)
        ours.insert(stand_in->pid());
    auto all = platform::running_processes();
    std::vector<platform::RunningProcess> kept;
    for (auto& process : *all)
        if (ours.contains(process.pid))
            kept.push_back(process);
    return kerbwise::ProcessSnapshot(kept);
}

std::vector<std::string> ids(const std::vector<kerbwise::SimInfo>& sims) {
    std::vector<std::string> out;
    for (const auto& sim : sims)
        out.push_back(sim.id);
    return out;
}

class SimProcesses : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(kerbwise::provide_sim_process_commands(router)); }

    // Sends a command through the router as the "main" window would and waits for its answer. It
    // returns a value, so it uses EXPECT and not ASSERT; a refused command is reported as a
    // failure and yields null JSON.
    nlohmann::json invoke(std::string name, nlohmann::json args = nlohmann::json::object()) {
        desktop::testing::AnswerSlot slot;
        desktop::CommandCall call{std::move(name), std::move(args), "main", slot.responder()};
        EXPECT_TRUE(router.invoke(runtime, call));
        auto answer = slot.wait();
        EXPECT_TRUE(answer) << answer.error();
        return answer ? nlohmann::json::parse(*answer) : nlohmann::json();
    }

    template <class... Names>
    void start(Names... names) {
        (stand_ins.push_back(std::make_unique<StandIn>(folder.path(), names)), ...);
    }

    test_support::TempFolder folder;
    std::vector<std::unique_ptr<StandIn>> stand_ins;
    desktop::AsyncRuntime runtime;
    kerbwise::AppCommandRouter router;
};

TEST_F(SimProcesses, MatchesWholeNamesInAnyCaseOncePerRowInTableOrder) {
    // Each row gives the processes to start and the ids expected back. The third starts LMU first
    // yet expects "iracing" first, which shows table order; the fourth starts one program three
    // times and expects one id; the fifth holds near misses with a character or an extension too
    // many or too few.
    struct Row {
        std::vector<std::string> processes;
        std::vector<std::string> found;
    };
    for (const Row& row : std::initializer_list<Row>{
             {{}, {}},
             {{"IRACINGUI.EXE"}, {"iracing"}},
             {{"LMU.exe", "iRacingSim64DX11.exe", "iracingui.exe"}, {"iracing", "iracing_sim", "lmu"}},
             {{"AssettoCorsa.exe", "AssettoCorsa.exe", "AssettoCorsa.exe"}, {"assetto_corsa"}},
             {{"xLMU.exe", "LMU.exe2", "LMU", "iRacingSim64DX11.ex"}, {}},
             {{"pCARS3.exe", "BeamNG.drive.exe", "wrc.exe", "F1_23.exe"},
              {"f1_23", "wrc", "beamng", "project_cars_3"}},
         }) {
        // Ends the previous row's processes first, so that they cannot count towards this row.
        stand_ins.clear();
        for (const auto& name : row.processes)
            start(name);
        auto snapshot = snapshot_of(stand_ins);
        auto found = kerbwise::running_sims(snapshot);
        EXPECT_EQ(ids(found), row.found) << ::testing::PrintToString(row.processes);
        EXPECT_EQ(kerbwise::any_sim_runs(snapshot), !row.found.empty());
    }
}

TEST_F(SimProcesses, FindsProgramsByTheirWindowsPath) {
    // Under a compatibility layer argv[0] is the Windows path; the program
    // file itself is the layer's loader.
    stand_ins.push_back(std::make_unique<StandIn>(folder.path(), "wine64-preloader",
                                                  "C:\\Program Files\\rFactor 2\\Bin64\\rFactor2.exe"));
    // The snapshot compares whole names, so this passes only if the process list reduces the
    // Windows path to "rFactor2.exe" and prefers it to the name of the loader file.
    EXPECT_EQ(ids(kerbwise::running_sims(snapshot_of(stand_ins))), std::vector<std::string>{"rf2"});
}

TEST_F(SimProcesses, CommandsAnswerWithTheTablesEntries) {
    auto known = invoke("list_known_sims");
    ASSERT_EQ(known.size(), 15u);
    EXPECT_EQ(known[0], (nlohmann::json{{"id", "iracing"},
                                        {"name", "iRacing"},
                                        {"process_name", "iRacingUI.exe"},
                                        {"is_running", false},
                                        {"window_title", nullptr}}));
    EXPECT_EQ(known[14]["id"], "project_cars_3");
    EXPECT_EQ(invoke("is_sim_running", {{"simId", "acc"}}), false);

    start("ac2-win64-shipping.EXE", "iRacingUI.exe");
    EXPECT_EQ(invoke("list_known_sims"), known); // the same whatever runs
    auto running = invoke("detect_running_sims");
    std::vector<std::string> running_ids;
    for (const auto& sim : running)
        running_ids.push_back(sim["id"]);
    // An absent id gets the position one past the end. The first assertion below would therefore
    // also hold with "acc" missing, and the second rules that out.
    auto position = [&](std::string_view id) {
        return std::find(running_ids.begin(), running_ids.end(), id) - running_ids.begin();
    };
    ASSERT_LT(position("iracing"), position("acc")) << running.dump();
    ASSERT_LT(position("acc"), static_cast<std::ptrdiff_t>(running_ids.size()));
    EXPECT_EQ(running[position("acc")], (nlohmann::json{{"id", "acc"},
                                                        {"name", "Assetto Corsa Competizione"},
                                                        {"process_name", "AC2-Win64-Shipping.exe"},
                                                        {"is_running", true},
                                                        {"window_title", nullptr}}));
    EXPECT_EQ(invoke("is_sim_running", {{"simId", "acc"}}), true);
    // Case is ignored in process names but not in ids, and an unknown id is answered with false,
    // not refused.
    EXPECT_EQ(invoke("is_sim_running", {{"simId", "ACC"}}), false);
    EXPECT_EQ(invoke("is_sim_running", {{"simId", "no_such_sim"}}), false);
    EXPECT_EQ(invoke("is_any_sim_running"), true);

    // The invoke helper treats a refusal as a failure, so this call goes to the router directly
    // and compares the error text.
    desktop::testing::AnswerSlot slot;
    desktop::CommandCall call{"is_sim_running", {{"simId", 3}}, "main", slot.responder()};
    router.invoke(runtime, call);
    EXPECT_EQ(slot.wait(), std::unexpected(std::string("invalid args `simId` for command `is_sim_running`: "
                                                       "invalid type: integer `3`, expected a string")));
}

} // namespace
