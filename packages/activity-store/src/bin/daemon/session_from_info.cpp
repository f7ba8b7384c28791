/*
 * Turns the simulator's session information into the session record the daemon opens.
 * build_session_from_info copies the track fields as they are and leaves the derived parts to two
 * helpers: track_part makes the middle of the id, session_type_for picks the type text. Nothing
 * here touches shared state or the store, so the record follows from the two arguments alone.
 */
#include "session_from_info.hpp"

#include "activity_store/models/sim_kind.hpp"
#include "base/time.hpp"

#include <fmt/format.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace telvane {
namespace {

constexpr std::size_t track_part_length = 30;

// Letters and digits in the Unicode sense: Alphabetic, or a number of any kind.
bool is_letter_or_digit(UChar32 c) {
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC))
        return true;
    auto type = static_cast<UCharCategory>(u_charType(c));
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

} // namespace

std::string track_part(std::string_view track_name) {
    std::string part;
    std::size_t kept = 0;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(track_name.data());
    const auto length = static_cast<std::int32_t>(track_name.size());
    std::int32_t offset = 0;
    while (offset < length && kept < track_part_length) {
        std::int32_t start = offset;
        UChar32 c = 0;
        // Moves offset past the whole character, so the `continue` below still goes forward.
        // Ill-formed UTF-8 comes back as a negative c and is dropped.
        U8_NEXT(bytes, offset, length, c);
        if (c < 0 || (c != '_' && !is_letter_or_digit(c)))
            continue;
        // Copies the character's own bytes. The limit counts characters, not bytes: 30 two-byte
        // letters make a part of 60 bytes. "Spa-Francorchamps 24h" becomes "SpaFrancorchamps24h".
        part.append(
            track_name.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(offset - start)));
        ++kept;
    }
    return part;
}

std::string_view session_type_for(sim_bridge::SessionKind kind) {
    switch (kind) {
    case sim_bridge::SessionKind::Practice:
    case sim_bridge::SessionKind::Lone:
        return "practice";
    case sim_bridge::SessionKind::Qualify:
        return "qualify";
    case sim_bridge::SessionKind::Race:
        return "race";
    case sim_bridge::SessionKind::TimeTrial:
        return "time_trial";
    default:
        break;
    }
    // The stored form's 5 is a time trial too, though the adapter never writes it.
    return static_cast<int>(kind) == 5 ? "time_trial" : "other";
}

activity_store::RaceSession build_session_from_info(const sim_bridge::SimSessionInfo& info,
                                                    std::chrono::system_clock::time_point now) {
    using activity_store::SimKind;
    activity_store::RaceSession session;
    // Whole seconds, rounded down. Two calls with the same track part within one second give the
    // same id.
    auto seconds = std::chrono::floor<std::chrono::seconds>(now.time_since_epoch()).count();
    session.id = fmt::format("sess_{}_{}_{}", activity_store::database_code(SimKind::IRacing),
                             track_part(info.track_name), seconds);
    session.sim = SimKind::IRacing;
    session.track_name = info.track_name;
    session.track_config = info.track_config;
    session.track_length = static_cast<double>(info.track_length_m);
    session.session_type = session_type_for(info.session_kind);
    session.started_at = base::time::rfc3339_utc(now);
    session.source = activity_store::ActivitySource::Skimla;
    return session;
}

} // namespace telvane
