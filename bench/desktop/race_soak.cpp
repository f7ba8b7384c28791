// race_soak: a long emulated race in the real program, for what grows with
// laps and what a race costs the driver's machine. The iRacing emulator
// drives scripted laps (every ten laps an incident, a position change, a
// yellow and a green flag and a pit stop); the program runs under a private
// Xvfb display, signed in against a loopback maker's server that answers at
// once, with coaching at "high" and the live corner coach on. Each minute it
// prints the CPU share and resident size of kerbwise, its WebKit web and
// network processes and telvane (the main page's web process also by thread
// kind, llvmpipe being Mesa's software rasteriser), the bytes of WebKit's
// local storage under the data folder, the largest frame gap of a 5 s
// requestAnimationFrame loop on the main page, the main page's elements, the
// lap counts of both databases, and the chat requests with the size of the
// newest. Before the race the same frame loop runs on the idle page: the
// race's gaps are read against that baseline of the same run. At the end it
// prints each process's resident growth from minute 10 on: from that minute to
// the last, and between the means of the five minutes from minute 10 and of
// the last five. A web process's size saws between full collections of its
// page's heap by some 10 MiB, so one minute's figure says as much about where
// in its saw that minute fell as about growth.
//
//   race_soak [--laps N] [--lap-seconds S] [--live-tab shown|hidden|alternate]
//             [--questions-every M] [--corners N]
//
// --live-tab alternate (the default) shows the data panel's Live tab in even
// minutes and its History tab in odd ones, so that the Live tab's cost is read
// beside the same page without it, in the same run.
//
// --questions-every M has the driver ask, every M minutes, a typed question
// and then a spoken one (push-to-talk through a PulseAudio server of the
// soak's own, its microphone fed with a tone; the maker's server transcribes
// it); each line then says whether both reached the model, and at the end
// how many of those asked did. Each minute's line also gives the corner
// coach's baseline quality and the corners the track mapper knows. The
// emulator drives its laps flat out unless --corners N has it brake into N
// corners a lap, which the corner coach needs to learn the track (and each
// lap must give it some 50 polls of the page's 500 ms: 30 s or more).

#include "iracing_emulator/emulator_process.hpp"
#include "support/app_under_test.hpp"
#include "support/page_state.hpp"
#include "support/program_processes.hpp"
#include "support/service_double.hpp"
#include "test_support/pulse_server.hpp"
#include "test_support/tone_feeder.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <sqlite3.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;
using kerbwise::testing::AppUnderTest;
using kerbwise::testing::read_text;
using kerbwise::testing::ServiceDouble;

enum class LiveTab { Shown, Hidden, Alternate };

// Set by SIGINT or SIGTERM: the race ends early, and the program, its
// display and the emulator end with the soak's objects.
std::atomic<bool> stop_requested{false};
extern "C" void request_stop(int) {
    stop_requested = true;
}

struct Options {
    int laps = 200;
    double lap_seconds = 20;
    LiveTab live_tab = LiveTab::Alternate;
    int questions_every = 0;
    int corners = 0;
};

std::optional<Options> parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string name = argv[i], value = argv[i + 1];
        if (name == "--laps")
            options.laps = std::atoi(value.c_str());
        else if (name == "--lap-seconds")
            options.lap_seconds = std::atof(value.c_str());
        else if (name == "--live-tab" && (value == "shown" || value == "hidden" || value == "alternate"))
            options.live_tab = value == "shown"    ? LiveTab::Shown
                               : value == "hidden" ? LiveTab::Hidden
                                                   : LiveTab::Alternate;
        else if (name == "--questions-every")
            options.questions_every = std::atoi(value.c_str());
        else if (name == "--corners")
            options.corners = std::atoi(value.c_str());
        else
            return std::nullopt;
    }
    if (argc % 2 == 0 || options.laps <= 0 || options.lap_seconds < 5 || options.questions_every < 0 ||
        options.corners < 0 || options.corners > 20)
        return std::nullopt;
    return options;
}

// Every ten laps: an incident, a position change, a yellow and a green flag and a pit stop.
std::string drive_script(const Options& options) {
    std::string script = fmt::format("session track=Spa cars=20 player=5 name=RACE sectors=3\n"
                                     "pace lap=137 wall={}s corners={}\n",
                                     options.lap_seconds, options.corners);
    int left = options.laps;
    for (int block = 0; left >= 10; ++block, left -= 10)
        script +=
            fmt::format("laps 2\nincident\nlaps 2\nposition {}\nlaps 2\nflag yellow\nlaps 1\nflag green\n"
                        "laps 2\npit enter\nwait 2s\npit exit\nlaps 1\n",
                        block % 2 == 0 ? 4 : 6);
    if (left > 0)
        script += fmt::format("laps {}\n", left);
    return script + "wait 5s\n";
}

std::string chat_reply(const std::string& text) {
    return nlohmann::json{
        {"choices", nlohmann::json::array({{{"message", {{"role", "assistant"}, {"content", text}}},
                                            {"finish_reason", "stop"}}})}}
        .dump();
}

nlohmann::json driver_settings(const std::string& maker) {
    return {{"settings",
             {{"sttProvider", "cloud"},
              {"sttCloudProvider", "whisper"},
              {"pushToTalkKey", "Ctrl+Shift+R"},
              {"llmProvider",
               {{"providerType", "cloud"},
                {"endpoint", maker},
                {"model", "gpt-5-mini"},
                {"temperature", 1},
                {"maxTokens", 1024}}},
              {"preferredLanguage", "en"},
              {"coachingLevel", "high"},
              {"raceAssistant", {{"popupMode", "compact"}, {"liveCoachingEnabled", true}}},
              {"popup", {{"enabledWhenSimRunning", true}, {"autoHideDuration", 8000}}}}}};
}

// ---- processes, from /proc

// A process's or thread's stat line: its name and CPU ticks (user + system).
struct Stat {
    std::string name;
    long long ticks = 0;
};

std::optional<Stat> read_stat(const std::filesystem::path& path) {
    auto text = read_text(path);
    auto open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos)
        return std::nullopt;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int index = 3; rest >> field; ++index) {
        if (index == 14)
            utime = std::atoll(field.c_str());
        if (index == 15) {
            stime = std::atoll(field.c_str());
            break;
        }
    }
    return Stat{text.substr(open + 1, close - open - 1), utime + stime};
}

// CPU ticks of a process by thread kind: "llvmpipe" (Mesa's rasteriser
// threads), "main" (the process's first thread) and "other".
std::map<std::string, long long> ticks_by_thread_kind(pid_t pid) {
    std::map<std::string, long long> ticks;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(fmt::format("/proc/{}/task", pid), error)) {
        auto stat = read_stat(entry.path() / "stat");
        if (!stat)
            continue;
        std::string kind = entry.path().filename() == std::to_string(pid) ? "main"
                           : stat->name.starts_with("llvmpipe")           ? "llvmpipe"
                                                                          : "other";
        ticks[kind] += stat->ticks;
    }
    return ticks;
}

long long total_ticks(pid_t pid) {
    auto stat = read_stat(fmt::format("/proc/{}/stat", pid));
    return stat ? stat->ticks : 0;
}

double resident_mib(pid_t pid) {
    std::istringstream statm(read_text(fmt::format("/proc/{}/statm", pid)));
    long long size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

struct Watched {
    std::string label;
    pid_t pid;
};

// The program's processes: kerbwise (by its home's data folder), its WebKit
// children, and the telvane of the same home.
std::vector<Watched> find_processes(const std::string& data_home, pid_t main_web_process) {
    std::vector<Watched> found;
    int web = 0;
    for (const auto& [name, pid] : kerbwise::testing::program_processes(data_home)) {
        if (name == "WebKitWebProcess")
            found.push_back({pid == main_web_process ? "web-main" : fmt::format("web-{}", ++web), pid});
        else if (name == "WebKitNetworkProcess")
            found.push_back({"network", pid});
        else if (name == "kerbwise" || name == "telvane")
            found.push_back({name, pid});
    }
    return found;
}

// ---- files

std::uintmax_t local_storage_bytes(const std::filesystem::path& data_home) {
    std::uintmax_t bytes = 0;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(data_home, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (error)
            break;
        std::string path = it->path().string();
        std::transform(path.begin(), path.end(), path.begin(), ::tolower);
        if (it->is_regular_file(error) && path.find("localstorage") != std::string::npos)
            bytes += it->file_size(error);
    }
    return bytes;
}

std::optional<std::filesystem::path> find_file(const std::filesystem::path& root, const std::string& name) {
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (error)
            break;
        if (it->path().filename() == name)
            return it->path();
    }
    return std::nullopt;
}

long long count_rows(const std::filesystem::path& root, const std::string& file, const std::string& table) {
    auto path = find_file(root, file);
    if (!path)
        return -1;
    sqlite3* db = nullptr;
    long long rows = -1;
    if (sqlite3_open_v2(path->c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 2000);
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, ("SELECT count(*) FROM " + table).c_str(), -1, &statement, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            rows = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return rows;
}

// ---- the page

// The largest gap between two frames of a requestAnimationFrame loop of that length.
constexpr const char* frame_loop = R"(
    const length = arguments[0];
    let last = performance.now(), worst = 0;
    const end = last + length;
    const step = (now) => {
      worst = Math.max(worst, now - last);
      last = now;
      if (now < end) requestAnimationFrame(step); else done(worst);
    };
    requestAnimationFrame(step);)";

// Opens the data panel on that tab.
constexpr const char* show_tab = R"(
    const tab = arguments[0];
    const pick = () => {
      if (!document.querySelector('[data-data-panel]')) document.querySelector('[aria-label="Open panel"]')?.click();
      const button = document.querySelector('[data-tab=' + tab + ']');
      button ? (button.click(), done(true)) : setTimeout(pick, 50);
    };
    pick();)";

// The main page's elements: the bubbles drawn stay the same in number however long the chat grows.
long long page_elements(AppUnderTest& real) {
    auto count = real.app().in("main").run("done(document.getElementsByTagName('*').length);");
    return count && count->is_number() ? count->get<long long>() : -1;
}

double frame_gap(AppUnderTest& real, int length_ms) {
    auto worst = real.app().in("main").run(frame_loop, {length_ms});
    return worst && worst->is_number() ? worst->get<double>() : -1;
}

// Of the program's web processes, the one whose CPU rises while the main page computes.
pid_t main_web_process(AppUnderTest& real, const std::string& data_home) {
    auto before = find_processes(data_home, -1);
    std::map<pid_t, long long> ticks;
    for (const auto& process : before)
        ticks[process.pid] = total_ticks(process.pid);
    real.app().in("main").run(
        "const end = performance.now() + 1500; while (performance.now() < end); done(true);");
    pid_t busiest = -1;
    long long most = -1;
    for (const auto& process : before)
        if (process.label.starts_with("web-") && total_ticks(process.pid) - ticks[process.pid] > most) {
            most = total_ticks(process.pid) - ticks[process.pid];
            busiest = process.pid;
        }
    return busiest;
}

// The corner coach as the page has it: its baseline's quality, the corners
// the track mapper knows and the feedback it has given.
std::string coach_state(AppUnderTest& real) {
    auto state = real.app().in("main").run(R"(
        const c = window.__kerbwiseCoaching;
        done(c ? [c.liveCoach.getBaselineStatus().quality, c.trackMapper.getCorners().length,
                  c.liveCoach.getFeedbackHistory().length] : null);)");
    if (!state || !state->is_array() || state->size() != 3)
        return "-";
    return fmt::format("{}/{}/{}", (*state)[0].get<std::string>(), (*state)[1].get<int>(),
                       (*state)[2].get<int>());
}

// Typed into the General channel's input by the page's own events, so that
// the window keeps whatever focus it has.
bool send_typed(AppUnderTest& real, const std::string& text) {
    auto sent = real.app().in("main").run(R"(
        const field = document.querySelector('input[placeholder="Type a message..."]');
        if (!field) { done(false); return; }
        const setter = Object.getOwnPropertyDescriptor(Object.getPrototypeOf(field), 'value').set;
        setter.call(field, arguments[0]);
        field.dispatchEvent(new Event('input', {bubbles: true}));
        setTimeout(() => { document.querySelector('button[aria-label=Send]').click(); done(true); }, 50);)",
                                          {text});
    return sent && *sent == true;
}

// The chat requests whose newest user message is that text.
std::size_t requests_asking(const ServiceDouble& maker, const std::string& text) {
    std::size_t found = 0;
    for (const auto& request : maker.requests()) {
        if (request.path != "/api/ai/chat")
            continue;
        auto body = nlohmann::json::parse(request.body, nullptr, false);
        if (!body.is_object() || !body["messages"].is_array())
            continue;
        for (auto message = body["messages"].rbegin(); message != body["messages"].rend(); ++message)
            if ((*message)["role"] == "user") {
                found += (*message)["content"] == text ? 1 : 0;
                break;
            }
    }
    return found;
}

double load_average() {
    double one = 0;
    std::istringstream(read_text("/proc/loadavg")) >> one;
    return one;
}

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    auto options = parse_options(argc, argv);
    if (!options) {
        std::fprintf(
            stderr,
            "usage: race_soak [--laps N] [--lap-seconds S (>= 5)] [--live-tab shown|hidden|alternate]\n"
            "                 [--questions-every M] [--corners N (<= 20)]\n");
        return 2;
    }
    std::signal(SIGINT, request_stop);
    std::signal(SIGTERM, request_stop);
    // The driver's microphone, for spoken questions; the program reaches
    // this server through the environment it inherits.
    constexpr unsigned microphone_rate = 48000;
    std::unique_ptr<test_support::PulseServer> pulse;
    std::unique_ptr<test_support::ToneFeeder> tone;
    if (options->questions_every > 0) {
        pulse = std::make_unique<test_support::PulseServer>();
        if (!pulse->ready() || !pulse->load_pipe_source("soak_mic", "Soak microphone", microphone_rate, 1)) {
            std::fprintf(stderr, "no PulseAudio server for spoken questions:\n%s\n", pulse->log().c_str());
            return 1;
        }
        pulse->pactl("set-default-source soak_mic");
        tone = std::make_unique<test_support::ToneFeeder>(pulse->fifo("soak_mic"), microphone_rate);
    }
    const std::string typed_question = "How is my pace compared to my best lap?";
    const std::string spoken_question = "What is the gap to the car ahead?";
    ServiceDouble maker;
    maker.reply(
        "POST", "/api/ai/transcribe",
        {200, nlohmann::json{{"text", " " + spoken_question + " "}, {"language", "en"}, {"duration", 1.2}}
                  .dump()});
    maker.reply("POST", "/api/ai/chat", {200, chat_reply("Clean lap, carry that exit out of La Source.")});
    maker.reply("GET", "/api/auth/get-session",
                {200, nlohmann::json{{"user", {{"email", "d@example.com"}, {"name", "Dana"}}},
                                     {"session", {{"token", "soak-token"}}}}
                          .dump()});
    maker.reply("GET", "/api/kw/profile", {200, R"({"user":{"name":"Dana","email":"d@example.com"}})"});
    maker.reply("GET", "/api/kw/characters", {200, R"({"characters":[]})"});
    using namespace kerbwise::testing;
    AppUnderTest real(
        {.maker_server = maker.base_url(),
         .local_storage = {
             {stored_sign_in_key, stored_sign_in("soak-token", {{"email", "d@example.com"}}, 48h)},
             {"norvella-settings", persisted_store(driver_settings(maker.base_url()), 0)}}});
    if (!real.ready()) {
        std::fprintf(stderr, "the program did not start under WebDriver:\n%s\n", real.app().log().c_str());
        return 1;
    }
    const std::string data_home = real.home().data().string();
    const long ticks_per_second = ::sysconf(_SC_CLK_TCK);

    // The idle page's own gaps, signed in, before any simulator runs.
    std::this_thread::sleep_for(5s);
    std::vector<double> idle_gaps;
    for (int run = 0; run < 5; ++run)
        idle_gaps.push_back(frame_gap(real, 5000));
    const double idle_gap = median(idle_gaps);
    const pid_t main_web = main_web_process(real, data_home);
    std::printf("idle page: frame gaps of five 5 s loops %s ms (median %.0f); load %.2f on %ld cores\n",
                fmt::format("{:.0f}", fmt::join(idle_gaps, " ")).c_str(), idle_gap, load_average(),
                ::sysconf(_SC_NPROCESSORS_ONLN));

    auto env = real.home().environment(real.display().name());
    ::setenv("KERBWISE_SHM_PREFIX", env["KERBWISE_SHM_PREFIX"].c_str(), 1);
    auto emulator = iracing_emulator::start_emulator_process(drive_script(*options), {"--quiet"});
    if (!emulator) {
        std::fprintf(stderr, "the emulator did not start: %s\n", emulator.error().c_str());
        return 1;
    }
    std::printf("race: %d laps of %.0f s; live tab %s\n", options->laps, options->lap_seconds,
                options->live_tab == LiveTab::Shown    ? "shown"
                : options->live_tab == LiveTab::Hidden ? "hidden"
                                                       : "shown in even minutes, history tab in odd ones");
    std::printf("%4s %4s %5s  %-62s %10s %6s %5s %6s %5s %5s %5s %7s  %s\n", "min", "live", "load",
                "process cpu% / rss MiB  (web-main: llvmpipe/main/other cpu%)", "storage", "gap", "+idle",
                "nodes", "laps", "laps2", "chats", "req KiB", "coach (quality/corners/feedback)");
    std::fflush(stdout);

    auto shown_in = [&](int minute) {
        return options->live_tab == LiveTab::Shown ||
               (options->live_tab == LiveTab::Alternate && minute % 2 == 0);
    };
    std::map<bool, std::vector<double>> web_cpu_by_shown, llvmpipe_by_shown;
    std::map<std::string, std::map<int, double>> rss_by_minute;
    std::vector<double> race_gaps;
    int typed_asked = 0, spoken_asked = 0, spoken_recorded = 0;
    auto minute_start = std::chrono::steady_clock::now();
    for (int minute = 0;; ++minute) {
        const bool shown = shown_in(minute);
        real.app().in("main").run(show_tab, {shown ? "live" : "history"});
        auto processes = find_processes(data_home, main_web);
        std::map<pid_t, long long> ticks;
        std::map<std::string, long long> thread_ticks;
        for (const auto& process : processes)
            ticks[process.pid] = total_ticks(process.pid);
        if (main_web > 0)
            thread_ticks = ticks_by_thread_kind(main_web);
        // The frame loop runs in the middle of the minute.
        auto middle = minute_start + std::chrono::minutes(minute) + 25s;
        while (std::chrono::steady_clock::now() < middle && !stop_requested)
            std::this_thread::sleep_for(200ms);
        const double gap = frame_gap(real, 5000);
        // The questions come after the frame loop, so that they weigh on
        // the minute's figures as they would on a driver's.
        std::string asked;
        if (options->questions_every > 0 && minute > 0 && minute % options->questions_every == 0 &&
            !stop_requested) {
            typed_asked += send_typed(real, typed_question) ? 1 : 0;
            std::this_thread::sleep_for(500ms);
            ++spoken_asked;
            spoken_recorded += real.hold_to_talk("ctrl+shift+r") ? 1 : 0;
            asked = "  asked";
        }
        auto until = minute_start + std::chrono::minutes(minute + 1);
        while (std::chrono::steady_clock::now() < until && emulator->running() && !stop_requested)
            std::this_thread::sleep_for(200ms);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                                             (minute_start + std::chrono::minutes(minute)))
                                   .count();
        auto percent = [&](long long delta) {
            return 100.0 * static_cast<double>(delta) / static_cast<double>(ticks_per_second) / seconds;
        };
        std::string columns;
        for (const auto& process : processes) {
            double cpu = percent(total_ticks(process.pid) - ticks[process.pid]);
            double rss = resident_mib(process.pid);
            rss_by_minute[process.label][minute] = rss;
            columns += fmt::format("{} {:.1f}/{:.0f}  ", process.label, cpu, rss);
            if (process.pid == main_web && seconds > 50) {
                web_cpu_by_shown[shown].push_back(cpu);
                auto now = ticks_by_thread_kind(main_web);
                llvmpipe_by_shown[shown].push_back(percent(now["llvmpipe"] - thread_ticks["llvmpipe"]));
                // "other" from the process's own count, which keeps the time of threads that ended.
                double llvmpipe = percent(now["llvmpipe"] - thread_ticks["llvmpipe"]);
                double first = percent(now["main"] - thread_ticks["main"]);
                columns += fmt::format("({:.1f}/{:.1f}/{:.1f})  ", llvmpipe, first, cpu - llvmpipe - first);
            }
        }
        // A turn's request carries the conversation so far: it grows with the race.
        std::size_t chats = 0, request_bytes = 0;
        for (const auto& request : maker.requests())
            if (request.path == "/api/ai/chat") {
                ++chats;
                request_bytes = request.body.size();
            }
        race_gaps.push_back(gap);
        if (!asked.empty())
            asked += fmt::format(" (typed {} of {} reached the model, spoken {} of {})",
                                 requests_asking(maker, typed_question), typed_asked,
                                 requests_asking(maker, spoken_question), spoken_asked);
        std::printf("%4d %4s %5.2f  %s %10ju %6.0f %5.0f %6lld %5lld %5lld %5zu %7.0f  %s%s\n", minute + 1,
                    shown ? "yes" : "no", load_average(), columns.c_str(), local_storage_bytes(data_home),
                    gap, gap - idle_gap, page_elements(real),
                    count_rows(data_home, "session_data.db", "laps"),
                    count_rows(data_home, "activities.db", "lap_times"), chats,
                    static_cast<double>(request_bytes) / 1024.0, coach_state(real).c_str(), asked.c_str());
        std::fflush(stdout);
        if (!emulator->running() || stop_requested)
            break;
    }

    if (!stop_requested)
        std::this_thread::sleep_for(10s);
    std::printf(
        "\nafter the race: laps in session_data.db %lld, in activities.db %lld; local storage %ju bytes\n",
        count_rows(data_home, "session_data.db", "laps"), count_rows(data_home, "activities.db", "lap_times"),
        local_storage_bytes(data_home));
    std::printf("main page's web process, median cpu%%: live tab shown %.1f (llvmpipe %.1f), hidden %.1f "
                "(llvmpipe %.1f)\n",
                median(web_cpu_by_shown[true]), median(llvmpipe_by_shown[true]),
                median(web_cpu_by_shown[false]), median(llvmpipe_by_shown[false]));
    if (options->questions_every > 0)
        std::printf("questions: typed %zu of %d reached the model; spoken %zu of %d (%d recorded)\n",
                    requests_asking(maker, typed_question), typed_asked,
                    requests_asking(maker, spoken_question), spoken_asked, spoken_recorded);
    std::printf("frame gaps: idle median %.0f ms; race median %.0f ms, largest %.0f ms\n", idle_gap,
                median(race_gaps), *std::max_element(race_gaps.begin(), race_gaps.end()));
    for (const auto& [label, by_minute] : rss_by_minute) {
        if (by_minute.size() < 2)
            continue;
        int from = by_minute.contains(9) ? 9 : by_minute.begin()->first;
        double first = by_minute.at(from), last = by_minute.rbegin()->second;
        // Five minutes a window, fewer in a short race; the two windows never overlap.
        auto since = by_minute.find(from);
        const auto minutes = static_cast<std::size_t>(std::distance(since, by_minute.end()));
        const auto window = static_cast<std::ptrdiff_t>(std::min<std::size_t>(5, minutes / 2));
        auto mean = [&](auto begin) {
            double sum = 0;
            for (auto it = begin; it != std::next(begin, window); ++it)
                sum += it->second;
            return sum / static_cast<double>(window);
        };
        std::printf("resident %-9s minute %d %.0f MiB -> minute %d %.0f MiB: %+.1f %%", label.c_str(),
                    from + 1, first, by_minute.rbegin()->first + 1, last, 100.0 * (last - first) / first);
        if (window > 0) {
            auto last_window = std::prev(by_minute.end(), window);
            const double early = mean(since), late = mean(last_window);
            std::printf("; mean of minutes %d-%d %.1f MiB -> of minutes %d-%d %.1f MiB: %+.1f %%", from + 1,
                        from + static_cast<int>(window), early, last_window->first + 1,
                        by_minute.rbegin()->first + 1, late, 100.0 * (late - early) / early);
        }
        std::printf("\n");
    }
    return 0;
}
