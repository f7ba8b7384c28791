/*
 * Checks the ids and times of a record and turns the first one that breaks a rule into an
 * InvalidData error. The two check functions at the end run check_id and check_time value by
 * value, and KW_TRY returns at the first refusal, so a record with several bad values is reported
 * for one of them.
 */
#include "stored_values.hpp"

#include "base/expected.hpp"
#include "base/text.hpp"
#include "base/time.hpp"

#include <fmt/format.h>
#include <string>
#include <string_view>

namespace telvane {
namespace {

using activity_store::ActivityStoreError;
using activity_store::StoreResult;

// C0, DEL and C1 (U+0080 to U+009F, two bytes in UTF-8).
bool holds_control_character(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F)
            return true;
        // C2 80 to C2 9F are the C1 controls; C2 A0, the no-break space, passes. The size test
        // keeps a C2 in last place from reading past the end.
        if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
            static_cast<unsigned char>(text[i + 1]) >= 0x80)
            return true;
    }
    return false;
}

// A value in a message: quoted when short, else only its length.
std::string shown(std::string_view value) {
    if (value.size() <= longest_id)
        return base::text::quoted(value);
    return fmt::format("of {} bytes", value.size());
}

StoreResult<void> check_id(std::string_view what, std::string_view id) {
    // Length comes first, so the quoted message below never carries more than 256 bytes. An empty
    // id passes both tests.
    if (id.size() > longest_id)
        return std::unexpected(ActivityStoreError::invalid_data(
            fmt::format("{} of {} bytes is longer than {} bytes", what, id.size(), longest_id)));
    if (holds_control_character(id))
        return std::unexpected(ActivityStoreError::invalid_data(
            fmt::format("{} {} holds a control character", what, base::text::quoted(id))));
    return {};
}

StoreResult<void> check_time(std::string_view key, std::string_view time) {
    if (!base::time::is_rfc3339(time))
        return std::unexpected(
            ActivityStoreError::invalid_data(fmt::format("{} {} is not an RFC 3339 time", key, shown(time))));
    return {};
}

} // namespace

StoreResult<void> check_session_to_store(const activity_store::RaceSession& session) {
    KW_TRY(check_id("Session id", session.id));
    KW_TRY(check_time("startedAt", session.started_at));
    // A session without an end is valid; the end is checked only when there is one.
    if (session.ended_at)
        KW_TRY(check_time("endedAt", *session.ended_at));
    return {};
}

StoreResult<void> check_activity_to_store(const activity_store::RaceActivityRecord& activity) {
    KW_TRY(check_id("Activity id", activity.id));
    KW_TRY(check_id("Session id", activity.session_id));
    return {};
}

} // namespace telvane
