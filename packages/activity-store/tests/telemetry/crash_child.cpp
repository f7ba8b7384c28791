// The crash test's child: runs the crash script up to the step named on its
// command line, reporting each step, then waits to be killed.

#include "activity_store/activity_store.hpp"
#include "activity_store/store.hpp"
#include "activity_store/telemetry/telemetry_commands.hpp"
#include "base/json/write.hpp"
#include "crash_script.hpp"
#include "telemetry_body_call.hpp"

#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>
#include <unistd.h>

namespace {

using namespace activity_store;
using namespace activity_store::testing;

// Exits with status 2 instead of dying by a signal, so the parent's check for a SIGKILL death
// fails and names the step that was not reached.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "crash child: %s\n", what.c_str());
    std::exit(2);
}

// Sends one command through its JSON body and drops a successful answer. A refused command ends
// the process, so a step is reported only if its commands succeeded.
void run(const telemetry::StoreAccess& store, telemetry::TelemetryCommandBody body,
         const nlohmann::json& args) {
    if (auto answer = activity_store::testing::call_telemetry_body(store, body, args); !answer)
        fail(answer.error());
}

void run_step(const telemetry::StoreAccess& store, int step) {
    nlohmann::json id = {{"sessionId", std::string(crash::session_id)}};
    switch (step) {
    case crash::Init: {
        RaceSession session;
        session.id = std::string(crash::session_id);
        session.track_name = "spa";
        session.session_type = "race";
        session.started_at = "2026-12-15T20:00:00Z";
        // The sessions row has to exist before lap 1 is flushed: a telemetry file row without its
        // session is refused by a foreign key.
        if (auto stored = upsert_session(store->database, ActivitySource::Kerbwise, session); !stored)
            fail(stored.error().to_string());
        run(store, telemetry::activity_init_telemetry, id);
        break;
    }
    case crash::PushLap1:
    case crash::PushLap2:
    case crash::PushMore: {
        auto args = id;
        // The samples are written as text by one JSON library and parsed back by another, since
        // the command arguments are an nlohmann value.
        args["samples"] = nlohmann::json::parse(base::json::to_json(crash::pushed_at(step)));
        run(store, telemetry::activity_push_telemetry_batch, args);
        break;
    }
    case crash::FlushActive1:
    case crash::FlushActive2:
    case crash::FlushActive3:
        run(store, telemetry::activity_flush_active_telemetry, id);
        break;
    case crash::FlushLap1: {
        auto args = id;
        args["lap"] = 1;
        run(store, telemetry::activity_flush_lap_telemetry, args);
        break;
    }
    default:
        fail("no step " + std::to_string(step));
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2)
        fail("usage: telemetry_crash_child LAST_STEP");
    int last = std::atoi(argv[1]);
    auto opened = ActivityStore::open(ActivitySource::Kerbwise);
    if (!opened)
        fail(opened.error().to_string());
    telemetry::StoreAccess store = std::move(*opened);
    // Steps are cumulative: an argument of 3 runs Init, PushLap1 and FlushActive1, then stops.
    for (int step = crash::Init; step <= last; ++step) {
        run_step(store, step);
        std::printf("%d\n", step);
        // Standard output is a pipe here and so fully buffered. Unflushed, the line would stay in
        // this process while the parent waits for it and the child waits to be killed.
        std::fflush(stdout);
    }
    // pause returns after a handled signal, hence the loop. Not returning from main keeps the
    // store open, so the kill hits a live recording.
    while (true)
        pause();
}
