// One application instance of the cross-process election test: runs the
// activity-store setup on a small runtime in the data folder of its
// environment, logs to standard output, and ends on SIGTERM, dropping its
// state as the application does at its end.
//
//   election_peer <heartbeat period ms> <clock start, Unix ms> <clock speed>
//
// Its clock runs `speed` times as fast as the system clock from the start
// given, so that peers started with the same values agree on every lease's
// age while the 15-second lease passes in a fraction of the time.

#include "activity_store/plugin/setup_activity_store.hpp"
#include "base/log.hpp"
#include "thread_pool_host.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <signal.h>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: election_peer <period ms> <clock start ms> <clock speed>\n");
        return 2;
    }
    const std::chrono::milliseconds period(std::stoll(argv[1]));
    const std::int64_t start_ms = std::stoll(argv[2]);
    const std::int64_t speed = std::stoll(argv[3]);

    setenv("NO_COLOR", "1", 1);
    base::log::install("info", base::log::FilterParsing::SkipInvalid);
    base::log::set_filter(*base::log::Filter::parse("activity_store=debug"));

    // Only the waiting below takes the end signals, not the runtime's threads.
    sigset_t end_signals;
    sigemptyset(&end_signals);
    sigaddset(&end_signals, SIGTERM);
    sigaddset(&end_signals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &end_signals, nullptr);

    activity_store::plugin::SetupOptions options;
    options.heartbeat_period = period;
    options.coordinator.clock = [start_ms, speed] {
        using namespace std::chrono;
        std::int64_t real = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
        return system_clock::time_point(milliseconds(start_ms + (real - start_ms) * speed));
    };
    {
        activity_store::testing::ThreadPoolHost host;
        activity_store::plugin::setup_activity_store(host, activity_store::AppKind::Kerbwise, options);
        int signal = 0;
        sigwait(&end_signals, &signal);
        host.stop();
    }
    return 0;
}
