#pragma once
// The emulator's command run as a child process on a drive script, the way
// end-to-end tests meet a simulator that lives in a process of its own. The
// child inherits KERBWISE_SHM_PREFIX, so it writes the objects this process
// reads.

#include "test_support/child_process.hpp"

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace iracing_emulator {

// Where the build put the `iracing-emulator` command.
std::string emulator_command_path();

// Starts the command on `script` (given on its standard input) with the
// extra command-line `options` ("--rate", "120", "--quiet"). It shows in the
// process list as iRacingSim64DX11.exe, the simulator's own name. Its output
// goes to this process's, or is captured for a test that follows the drive
// by the commands it prints as they run.
std::expected<test_support::ChildProcess, std::string>
start_emulator_process(std::string_view script, const std::vector<std::string>& options = {},
                       test_support::Output output = test_support::Output::inherited);

} // namespace iracing_emulator
