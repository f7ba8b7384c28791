// iracing-emulator: writes iRacing's shared memory from a drive script, so
// the daemon and the tests have a simulator to read on a machine without one.

#include "iracing_emulator/drive_script.hpp"
#include "iracing_emulator/emulator.hpp"
#include "iracing_emulator/scripted_drive.hpp"
#include "platform/object_name.hpp"

#include <charconv>
#include <cstdio>
#include <fmt/format.h>
#include <fstream>
#include <iostream>
#include <iterator>
#include <signal.h>
#include <string>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Printed to standard output with status 0 for --help, and to standard error with status 2 for
// arguments that are not understood.
constexpr std::string_view usage =
    R"(usage: iracing-emulator [--rate HZ] [--quiet] [--no-event] [--process-name NAME] [SCRIPT | -]

Writes iRacing's shared memory and data-valid event from a drive script (a
file, or standard input for "-"); without one it drives laps until stopped.
Each command is printed as it runs, unless --quiet. SIGINT or SIGTERM ends
the drive; the emulator then clears its status and removes its objects.
KERBWISE_SHM_PREFIX gives the objects names of their own; --no-event leaves
the event out, as a bridge out of Wine or Proton may. In the process
list it shows as NAME (iRacingSim64DX11.exe), so a scan for running
simulators finds it as it would find the simulator.

Script commands (one a line, # comments):
  session [track= config= length= track_id= city= country= incident_limit=
           name= cars= player= sectors=]    session file=PATH
  pace lap=SECONDS [wall=DURATION] [corners=N]
  wait DURATION      laps N      sector N
  incident [N]      position N      pit enter|exit      flag NAME...
  spin [DURATION]   offtrack [DURATION]   set NAME=VALUE...
  disconnect | connect    freeze DURATION    version N    cut BYTES    restore
  replace BYTES    hold    quit
)";

// An empty script_path stands for the built-in demo, and `-` for standard input.
struct Options {
    int rate = 60;
    bool quiet = false;
    bool no_event = false;
    std::string process_name = "iRacingSim64DX11.exe";
    std::string script_path;
};

// Starts this program again with `name` as its argv[0], which is what the
// process list shows; returns only when that fails.
void present_as(std::string_view name, int argc, char** argv) {
    std::string_view current = argv[0];
    // The directory is dropped from argv[0] for the comparison unless the whole already equals
    // `name`, which covers a name that itself contains a slash.
    if (auto slash = current.rfind('/'); slash != std::string_view::npos && current != name)
        current.remove_prefix(slash + 1);
    // This ends the restart: the second run finds argv[0] equal to `name` and carries on, where it
    // would otherwise start itself forever.
    if (current == name)
        return;
    std::vector<std::string> arguments(argv, argv + argc);
    arguments[0] = name;
    std::vector<char*> pointers;
    // The pointers refer into `arguments`, which must not change any more once they are taken.
    // execv also needs the null pointer at the end.
    for (auto& argument : arguments)
        pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    ::execv("/proc/self/exe", pointers.data());
}

// Hands the status back so that main can report and return in one statement. Status 2 is used for
// bad arguments and scripts, 1 when the shared objects cannot be created.
int fail(std::string_view message, int status) {
    fmt::print(stderr, "iracing-emulator: {}\n", message);
    return status;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    // An option that needs a value but stands last fails its i + 1 test and ends in the usage
    // branch, as does a second script path.
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            fmt::print("{}", usage);
            return 0;
        }
        if (arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "--no-event") {
            options.no_event = true;
        } else if (arg == "--process-name" && i + 1 < argc) {
            options.process_name = argv[++i];
        } else if (arg == "--rate" && i + 1 < argc) {
            std::string_view value = argv[++i];
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), options.rate);
            // The whole value must be digits within the range, so `60hz` and 0 are refused.
            if (error != std::errc() || end != value.data() + value.size() || options.rate < 1 ||
                options.rate > 1000)
                return fail(fmt::format("--rate takes 1 to 1000 ticks a second, not {}", value), 2);
        } else if (options.script_path.empty() && (arg == "-" || !arg.starts_with('-'))) {
            options.script_path = arg;
        } else {
            fmt::print(stderr, "{}", usage);
            return 2;
        }
    }

    // Has to come before standard input is read, because the restarted program begins anew and
    // would find the script already consumed. It also precedes the signal mask, which would carry
    // over into the new run.
    present_as(options.process_name, argc, argv);
    // Wine gives a Windows program's process the program's name as its
    // command name too, and scans read that first.
    ::prctl(PR_SET_NAME, options.process_name.c_str());

    std::string text;
    if (options.script_path.empty()) {
        text = iracing_emulator::demo_drive_script();
    } else if (options.script_path == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), {});
    } else {
        std::ifstream in(options.script_path, std::ios::binary);
        if (!in)
            return fail(fmt::format("cannot read {}", options.script_path), 2);
        text.assign(std::istreambuf_iterator<char>(in), {});
    }
    // Parsed before any shared object is created, so a mistake in the script leaves nothing
    // behind.
    auto script = iracing_emulator::parse_drive_script(text);
    if (!script)
        return fail(script.error(), 2);

    // The signals are taken by this thread alone, with sigwait below.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Not meant for users: the driver thread sends it to tell main that the script has ended.
    sigaddset(&signals, SIGUSR1);
    // Blocked before the driver thread starts, because a new thread inherits the mask. A signal
    // that arrives early then stays pending until sigwait takes it.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    iracing_emulator::EmulatorOptions emulator_options;
    emulator_options.tick_rate = options.rate;
    // Connected once the script has had its say (ScriptedDrive::step).
    emulator_options.connected = false;
    if (options.no_event)
        emulator_options.data_valid_event = iracing_emulator::EmulatorOptions::DataValidEvent::Absent;
    auto emulator = iracing_emulator::IRacingEmulator::create(std::move(emulator_options));
    if (!emulator)
        return fail(emulator.error(), 1);
    if (!options.quiet) {
        fmt::print("iracing-emulator: writing {} at {} ticks a second\n",
                   platform::posix_object_name(iracing_emulator::layout::mapping_name), options.rate);
        std::fflush(stdout);
    }

    // The driver thread writes this, and main reads it after the join at the end of the block, so
    // it needs no lock.
    int status = 0;
    {
        // The block's end destroys the driver first, which joins the thread, and then the drive it
        // uses. The emulator is therefore shut down when no thread ticks it any more.
        iracing_emulator::ScriptedDrive drive(*emulator, std::move(*script));
        if (!options.quiet)
            drive.on_command([](double seconds, const iracing_emulator::DriveStep& step) {
                fmt::print("[{:9.3f}] {}\n", seconds, step.text);
                std::fflush(stdout);
            });
        std::jthread driver([&](std::stop_token stop) {
            // An exception leaving the thread function would terminate the process and skip the
            // shutdown, so it becomes a message and status 2. The signal after it is sent in both
            // cases, or main would go on waiting.
            try {
                drive.run(stop);
            } catch (const std::exception& error) {
                fmt::print(stderr, "iracing-emulator: {}\n", error.what());
                status = 2;
            }
            ::kill(::getpid(), SIGUSR1);
        });
        int received = 0;
        // Returns for a signal from outside or for the driver's own. In the first case the stop
        // request below ends the running script.
        sigwait(&signals, &received);
        driver.request_stop();
    }
    emulator->shutdown();
    return status;
}
