// push_to_talk_hold_bench: what holding push-to-talk costs the main page. The
// real program under a private Xvfb, signed in against a loopback maker's
// server, records from a PulseAudio server of the bench's own whose
// microphone is fed with a tone. Each round first leaves the page idle for as
// long as a hold lasts (the baseline, in the same run), then holds the key for
// that long; after each, the page settles for 20 s. It prints the main page's
// anonymous resident memory before and after each, and its CPU share during
// each, and at the end what a second of holding kept beside a second idle.
//
//   push_to_talk_hold_bench [--holds N] [--seconds S]

#include "support/app_under_test.hpp"
#include "support/page_state.hpp"
#include "support/program_processes.hpp"
#include "support/service_double.hpp"
#include "test_support/pulse_server.hpp"
#include "test_support/tone_feeder.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;
using namespace kerbwise::testing;

double anonymous_mib(pid_t pid) {
    std::ifstream status(fmt::format("/proc/{}/status", pid));
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("RssAnon:"))
            return std::atof(line.c_str() + 8) / 1024.0;
    return 0;
}

long long cpu_ticks(pid_t pid) {
    std::string text = read_text(fmt::format("/proc/{}/stat", pid));
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    long long ticks = 0;
    for (int index = 3; rest >> field && index <= 15; ++index)
        if (index >= 14)
            ticks += std::atoll(field.c_str());
    return ticks;
}

// The main page's web process: the larger of the two once both pages are up.
pid_t main_page_process(const std::string& data_home) {
    pid_t found = 0;
    double most = 0;
    for (const auto& process : program_processes(data_home))
        if (process.name == "WebKitWebProcess" && anonymous_mib(process.pid) > most) {
            most = anonymous_mib(process.pid);
            found = process.pid;
        }
    return found;
}

struct Spell {
    double kept_mib;
    double cpu_percent;
};

// What the page kept of `what` (after it settled) and its CPU share during it.
template <typename What>
Spell measure(pid_t page, std::chrono::seconds length, What what) {
    const double before = anonymous_mib(page);
    const long long ticks = cpu_ticks(page);
    what(length);
    const double cpu = 100.0 * static_cast<double>(cpu_ticks(page) - ticks) /
                       (static_cast<double>(::sysconf(_SC_CLK_TCK)) * static_cast<double>(length.count()));
    std::this_thread::sleep_for(20s);
    return {anonymous_mib(page) - before, cpu};
}

} // namespace

int main(int argc, char** argv) {
    int holds = 4;
    std::chrono::seconds length = 15s;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string name = argv[i];
        if (name == "--holds")
            holds = std::atoi(argv[i + 1]);
        else if (name == "--seconds")
            length = std::chrono::seconds(std::atoi(argv[i + 1]));
    }
    if (holds < 1 || length < 1s) {
        std::fprintf(stderr, "usage: push_to_talk_hold_bench [--holds N (>= 1)] [--seconds S (>= 1)]\n");
        return 2;
    }
    constexpr unsigned microphone_rate = 48000;
    test_support::PulseServer pulse;
    if (!pulse.ready() || !pulse.load_pipe_source("bench_mic", "Bench microphone", microphone_rate, 1)) {
        std::fprintf(stderr, "no PulseAudio server:\n%s\n", pulse.log().c_str());
        return 1;
    }
    pulse.pactl("set-default-source bench_mic");
    test_support::ToneFeeder tone(pulse.fifo("bench_mic"), microphone_rate);
    ServiceDouble maker;
    maker.reply("POST", "/api/ai/transcribe",
                {200, R"({"text":" What is the gap? ","language":"en","duration":1.2})"});
    maker.reply(
        "POST", "/api/ai/chat",
        {200,
         R"({"choices":[{"message":{"role":"assistant","content":"Two seconds."},"finish_reason":"stop"}]})"});
    maker.reply(
        "GET", "/api/auth/get-session",
        {200, R"({"user":{"email":"d@example.com","name":"Dana"},"session":{"token":"bench-token"}})"});
    maker.reply("GET", "/api/kw/profile", {200, R"({"user":{"name":"Dana","email":"d@example.com"}})"});
    maker.reply("GET", "/api/kw/characters", {200, R"({"characters":[]})"});
    const nlohmann::json settings = {
        {"settings",
         {{"sttProvider", "cloud"},
          {"sttCloudProvider", "whisper"},
          {"pushToTalkKey", "Ctrl+Shift+R"},
          {"llmProvider",
           {{"providerType", "cloud"}, {"endpoint", maker.base_url()}, {"model", "gpt-5-mini"}}}}}};
    AppUnderTest real({.maker_server = maker.base_url(),
                       .local_storage = {{stored_sign_in_key,
                                          stored_sign_in("bench-token", {{"email", "d@example.com"}}, 48h)},
                                         {"norvella-settings", persisted_store(settings, 0)}}});
    if (!real.ready()) {
        std::fprintf(stderr, "the program did not start under WebDriver:\n%s\n", real.app().log().c_str());
        return 1;
    }
    const pid_t page = main_page_process(real.home().data().string());
    std::this_thread::sleep_for(10s);
    std::printf("main page's web process: %.1f MiB anonymous at the start; %d rounds of %lld s\n",
                anonymous_mib(page), holds, static_cast<long long>(length.count()));
    double idle_kept = 0, held_kept = 0;
    int recorded = 0;
    for (int round = 1; round <= holds; ++round) {
        Spell idle =
            measure(page, length, [](std::chrono::seconds spell) { std::this_thread::sleep_for(spell); });
        Spell held = measure(page, length, [&](std::chrono::seconds spell) {
            recorded += real.hold_to_talk("ctrl+shift+r", spell) ? 1 : 0;
        });
        idle_kept += idle.kept_mib;
        held_kept += held.kept_mib;
        std::printf("round %d: idle kept %+.1f MiB at %.1f %% cpu; held kept %+.1f MiB at %.1f %% cpu\n",
                    round, idle.kept_mib, idle.cpu_percent, held.kept_mib, held.cpu_percent);
    }
    const double seconds = static_cast<double>(holds * length.count());
    std::printf("per second: held %.2f MiB kept, idle %.2f MiB (%d of %d holds recorded)\n",
                held_kept / seconds, idle_kept / seconds, recorded, holds);
    return recorded == holds ? 0 : 1;
}
