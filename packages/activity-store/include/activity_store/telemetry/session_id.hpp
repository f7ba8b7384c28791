#pragma once
// The one rule that lets a session id become a folder name. Session ids come
// from the page, and through its assistant from a language model, so every
// path built from one passes this check first: a refused id never reaches
// the file system.

#include "activity_store/error.hpp"

#include <string_view>

namespace activity_store::telemetry {

// InvalidData for "", ".", "..", and ids holding "/", "\", ":" or NUL (which
// the system would cut the name at, naming another session's folder).
StoreResult<void> check_session_id(std::string_view session_id);

} // namespace activity_store::telemetry
