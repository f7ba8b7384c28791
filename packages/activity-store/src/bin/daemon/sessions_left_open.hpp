#pragma once
// Sessions an earlier run of the daemon left open. A run that ends without
// its shutdown (a crash, a kill) never writes its session's end; with one
// copy of the daemon per user, any session of its own source still open at
// start-up is such a session.

#include "activity_store/activity_store.hpp"

namespace telvane {

// Ends each open session of the store's own source, with the recording time
// of its last activity as its end, or its start when it has none. Sessions
// of other sources are left alone. Each one ended is logged.
void end_sessions_left_open(const activity_store::ActivityStore& store);

} // namespace telvane
