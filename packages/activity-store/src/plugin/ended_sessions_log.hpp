#pragma once
// The log lines of sessions the application ended on behalf of its page.

#include "activity_store/open_sessions.hpp"

#include <string_view>
#include <vector>

namespace activity_store::plugin {

// One line a session: "Ended session {id} {why}, at {time}", or why not.
void log_ended_sessions(const StoreResult<std::vector<EndedSession>>& ended, std::string_view why);

} // namespace activity_store::plugin
