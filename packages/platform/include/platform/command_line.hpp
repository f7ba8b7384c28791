#pragma once
// The process's own command line, which every user of the machine reads in
// /proc/<pid>/cmdline and the process list.

#include <functional>
#include <string_view>

namespace platform {

// Takes the arguments `hidden` picks out of the command line the system
// shows for this process: the others are moved together in the memory the
// system laid them out in, the rest of it cleared. Give it main's argc and
// argv once the arguments have been read; argv then points at the arguments
// still shown, then at empty strings.
void hide_arguments(int argc, char** argv, const std::function<bool(std::string_view)>& hidden);

} // namespace platform
