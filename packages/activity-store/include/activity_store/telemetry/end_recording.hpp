#pragma once
// The end of a session's telemetry recording, by the page's command or by the
// application when it ends the page's sessions itself (a reload, the end of
// the run): the buffered samples go to incomplete files with their rows, then
// the session's buffer, flush index and active file go. And, at the start, the
// active files of sessions that ended without it (a crash) are recovered.

#include "activity_store/activity_store.hpp"
#include "activity_store/error.hpp"
#include "activity_store/models/telemetry_file_record.hpp"

#include <string_view>
#include <vector>

namespace activity_store::telemetry {

// Ends the session's recording; the records of the incomplete files
// written. A session this process does not record keeps its active file.
StoreResult<std::vector<TelemetryFileRecord>> end_session_telemetry(const ActivityStore& store,
                                                                    std::string_view session_id);

// Recovers (as the session's next start would) every active file of the
// telemetry folder whose session is stored and ended: no start of that
// session comes to do it. Problems are logged; open sessions are left alone.
void recover_ended_recordings(const ActivityStore& store);

} // namespace activity_store::telemetry
