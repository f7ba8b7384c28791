/*
 * Refuses session ids that, joined to the telemetry root, would name the root itself, its parent
 * or a nested path, before callers build folders from them.
 */
#include "activity_store/telemetry/session_id.hpp"

#include "base/text.hpp"

#include <fmt/format.h>

namespace activity_store::telemetry {

StoreResult<void> check_session_id(std::string_view session_id) {
    // The explicit length keeps the NUL byte in the set.
    constexpr std::string_view refused_characters("/\\:\0", 4);
    if (session_id.empty() || session_id == "." || session_id == ".." ||
        session_id.find_first_of(refused_characters) != std::string_view::npos)
        return std::unexpected(ActivityStoreError::invalid_data(
            fmt::format("Session id {} cannot name a telemetry folder", base::text::quoted(session_id))));
    return {};
}

} // namespace activity_store::telemetry
