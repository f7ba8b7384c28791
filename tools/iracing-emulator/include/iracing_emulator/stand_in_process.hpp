#pragma once
// A stand-in for a simulator's process, for tests of what a process scan
// finds: no simulator memory, only the name in the process list.

#include "test_support/child_process.hpp"

#include <expected>
#include <string>

namespace iracing_emulator {

// A process that shows in the process list as a simulator's, the way Wine
// shows a Windows program, without any simulator memory: `sleep` started
// through a link named `name`, so that its command name is the name, and
// `argument0` (the name itself when empty, or a Windows path) as its first
// argument. It sleeps a minute unless it is ended first; returns once the
// list shows it.
std::expected<test_support::ChildProcess, std::string> start_stand_in(const std::string& name,
                                                                      std::string argument0 = {});

} // namespace iracing_emulator
