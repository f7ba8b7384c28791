#pragma once
// What the daemon stores for a client is bounded and plain: ids of at most
// `longest_id` bytes without control characters (they end up in log lines,
// folder names and the page), and times in RFC 3339 (they are ordered and
// read back as times). A refusal is InvalidData naming the value, shown
// whole only when it is short.

#include "activity_store/error.hpp"
#include "activity_store/models/race_activity_record.hpp"
#include "activity_store/models/race_session.hpp"

#include <cstddef>

namespace telvane {

inline constexpr std::size_t longest_id = 256;

// "Session id of 1048576 bytes is longer than 256 bytes", "Session id
// "a\nb" holds a control character", "startedAt "yesterday" is not an RFC
// 3339 time" (or endedAt).
activity_store::StoreResult<void> check_session_to_store(const activity_store::RaceSession& session);

// The same for the activity's id ("Activity id …") and its session's id.
activity_store::StoreResult<void> check_activity_to_store(const activity_store::RaceActivityRecord& activity);

} // namespace telvane
