// Crash safety with real processes: a child records and is killed with
// SIGKILL after a step; the next start of the session in another process
// turns its active file back into files, and no sample that had reached the
// active file is lost.

#include "activity_store/models/sample_record.hpp"
#include "activity_store/telemetry/telemetry_file.hpp"
#include "activity_store/telemetry/telemetry_paths.hpp"
#include "crash_script.hpp"
#include "telemetry_fixture.hpp"

#include <csignal>
#include <map>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace activity_store::testing {
namespace {

using base::log::Level;
using namespace telemetry;

const std::string session_id(crash::session_id);

class CrashRecoveryTest : public TelemetryTest {
  protected:
    // Runs the child up to `last` and kills it there.
    void record_and_kill(int last) {
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::string program = TELEMETRY_CRASH_CHILD;
        std::string step = std::to_string(last);
        char* argv[] = {program.data(), step.data(), nullptr};
        pid_t child = 0;
        ASSERT_EQ(posix_spawn(&child, program.c_str(), &actions, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);

        // Each finished step is one line; the child then waits for the kill.
        std::string line;
        char c = 0;
        while (read(out[0], &c, 1) == 1) {
            if (c != '\n') {
                line += c;
                continue;
            }
            if (line == step)
                break;
            line.clear();
        }
        close(out[0]);
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the child ended before step " << last;
    }

    // A sample by its bytes on disk. A string key, not a byte vector: g++ 12
    // at -O3 warns of an impossible memcmp bound in the vector's comparison.
    static std::string record_of(const TelemetrySample& sample) {
        std::vector<std::uint8_t> record;
        encode_sample(sample, record);
        return {record.begin(), record.end()};
    }

    // Every sample in the session's lap and recovered files, with its count.
    std::map<std::string, int> samples_on_disk() {
        std::map<std::string, int> held;
        for (const auto& name : names_in(folder(session_id))) {
            if (!name.starts_with("lap_") && !name.starts_with("recovered_"))
                continue;
            auto samples = read_telemetry_file(folder(session_id) / name).value();
            for (const auto& s : samples)
                ++held[record_of(s)];
        }
        return held;
    }

    // The recovered files by lap.
    std::map<int, std::vector<TelemetrySample>> recovered() {
        std::map<int, std::vector<TelemetrySample>> files;
        for (const auto& name : names_in(folder(session_id)))
            if (name.starts_with("recovered_lap"))
                files[std::stoi(name.substr(13))] = read_telemetry_file(folder(session_id) / name).value();
        return files;
    }
};

TEST_F(CrashRecoveryTest, NoSampleThatReachedTheActiveFileIsLost) {
    using crash::joined;
    using crash::pushed_at;
    const auto lap1 = lap_samples(1, 60, 10.0f), late1 = lap_samples(1, 5, 19.0f),
               later1 = lap_samples(1, 3, 19.5f);
    const auto lap2 = lap_samples(2, 60, 20.0f), more2 = lap_samples(2, 30, 21.0f);
    struct Case {
        int killed_after;
        std::map<int, std::vector<TelemetrySample>> recovered;
        std::vector<std::string> info;
        std::vector<std::string> debug;
    };
    const std::string recovering = "Recovering active telemetry file for session " + session_id;
    const Case cases[] = {
        {crash::PushLap1, {}, {}, {}},
        {crash::FlushActive1,
         {{1, lap1}},
         {recovering, "Recovered 60 telemetry samples from crashed session " + session_id,
          "Recovered lap 1 with 60 samples for session " + session_id},
         {}},
        {crash::FlushActive2,
         {{1, joined({lap1, late1})}, {2, lap2}},
         {recovering, "Recovered 125 telemetry samples from crashed session " + session_id,
          "Recovered lap 1 with 65 samples for session " + session_id,
          "Recovered lap 2 with 60 samples for session " + session_id},
         {}},
        {crash::FlushLap1,
         {{2, lap2}},
         {recovering, "Recovered 125 telemetry samples from crashed session " + session_id,
          "Recovered lap 2 with 60 samples for session " + session_id},
         {"Lap 1 already has a file, skipping recovery"}},
        {crash::FlushActive3,
         {{1, later1}, {2, joined({lap2, more2})}},
         {recovering, "Recovered 158 telemetry samples from crashed session " + session_id,
          "Recovered lap 1 with 3 samples for session " + session_id,
          "Recovered lap 2 with 90 samples for session " + session_id},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.killed_after);
        std::error_code ignored;
        std::filesystem::remove_all(root(), ignored);
        record_and_kill(c.killed_after);

        base::log::Capture capture;
        EXPECT_EQ(ok_call(activity_init_telemetry, {{"sessionId", session_id}}), "null");
        EXPECT_EQ(recovered(), c.recovered);
        EXPECT_FALSE(std::filesystem::exists(active_file_path(root(), session_id)));
        EXPECT_EQ(capture.messages("activity_store::telemetry_file", Level::Info), c.info);
        auto debug = capture.messages("activity_store::telemetry_file", Level::Debug);
        std::erase(debug, "Started telemetry buffer for session " + session_id);
        EXPECT_EQ(debug, c.debug);
        EXPECT_TRUE(capture.messages("activity_store::telemetry_file", Level::Warn).empty());

        // Whatever the last flush before the kill had appended is on disk now, each sample once at least.
        int last_flush = 0;
        for (int step : {crash::FlushActive1, crash::FlushActive2, crash::FlushActive3})
            if (step <= c.killed_after)
                last_flush = step;
        auto held = samples_on_disk();
        for (int step = crash::Init; step < last_flush; ++step)
            for (const auto& s : pushed_at(step))
                EXPECT_GT(held[record_of(s)]--, 0) << "lost: lap " << s.lap << " at " << s.session_time;
    }
}

} // namespace
} // namespace activity_store::testing
