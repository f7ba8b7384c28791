#pragma once
// The sessions the desktop application's page opens in the shared store,
// and its detector role, around the page's and the program's life. A page
// that goes (a reload, the end of the run) never ends its own session:
// nothing of it runs any more. The application ends them instead, and at
// its end gives the role up, so that a program started next records at once.

#include "activity_store/plugin/activity_store_state.hpp"

namespace activity_store::plugin {

// Ends the open sessions of the application's own source now. Nothing
// while the store is not open; each session ended, or not, is logged.
void end_page_sessions(const ActivityStoreState& state);

// The end of a clean run: the page's sessions end, then the coordinator
// leaves its slot, releasing the role, so that no heartbeat takes it again.
void finish_run(ActivityStoreState& state);

} // namespace activity_store::plugin
