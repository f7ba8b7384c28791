#include "iracing_emulator/emulator_process.hpp"

namespace iracing_emulator {

std::string emulator_command_path() {
    return KERBWISE_IRACING_EMULATOR_COMMAND;
}

std::expected<test_support::ChildProcess, std::string>
start_emulator_process(std::string_view script, const std::vector<std::string>& options,
                       test_support::Output output) {
    // Named as the simulator's process, so that a scan finds it as iRacing.
    std::vector<std::string> arguments = {"iRacingSim64DX11.exe"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back("-");
    return test_support::ChildProcess::start(
        arguments, {.program = emulator_command_path(), .input = std::string(script), .output = output});
}

} // namespace iracing_emulator
