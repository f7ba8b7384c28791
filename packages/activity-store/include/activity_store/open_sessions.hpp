#pragma once
// Ending the sessions a program left open. Each program records under a
// source of its own, and one copy of each runs per user: any session of a
// program's own source still open when it starts was left so by a run that
// ended without writing its end (a crash, a kill), and any still open when
// it ends cleanly is one it recorded itself.

#include "activity_store/activity_store.hpp"
#include "activity_store/error.hpp"

#include <string>
#include <vector>

namespace activity_store {

enum class SessionEnd {
    AtLastActivity, // the recording time of its last activity, or its start when it has none
    Now,
};

struct EndedSession {
    std::string id;
    std::string ended_at;
    StoreResult<void> written;
};

// Ends each open session of the store's own source; sessions of other
// sources are left alone. One entry per session, whether written or not.
StoreResult<std::vector<EndedSession>> end_open_sessions(const ActivityStore& store, SessionEnd end);

} // namespace activity_store
