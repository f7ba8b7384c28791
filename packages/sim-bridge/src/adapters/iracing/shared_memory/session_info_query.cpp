/*
 * Fills a SimSessionInfo from one SimState, taking track and session facts from the parsed session
 * text, and time, laps, flag and weather from the telemetry variables. Sources may be missing or
 * malformed, so the helpers return an empty value or a fallback instead of failing, and
 * read_session_info either keeps that gap as an empty optional or puts a default in its place. The
 * flag conversion depends on its argument alone and the incident limit on the session text alone,
 * so other code can call them separately.
 */
#include "sim_bridge/adapters/iracing/shared_memory/session_info_query.hpp"

#include "base/text.hpp"

#include <array>
#include <charconv>
#include <utility>

namespace sim_bridge::adapters::iracing::shared_memory {
namespace {

std::optional<std::string> text_at(const YamlValue& root, std::initializer_list<std::string_view> path) {
    const YamlValue* value = root.find_path(path);
    if (!value || !value->text())
        return std::nullopt;
    return std::string(*value->text());
}

// Length of the Unicode white-space character at the start of `text`, or 0.
std::size_t white_space_length(std::string_view text) {
    // Bytes past the end read as 0, so a sequence cut short matches nothing, and an empty text
    // gives 0, which ends the skipping loop in first_piece.
    auto byte = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    unsigned char first = byte(0);
    if (first == ' ' || (first >= '\t' && first <= '\r'))
        return 1;
    if (first == 0xC2 && (byte(1) == 0x85 || byte(1) == 0xA0))
        return 2;
    if (first == 0xE1 && byte(1) == 0x9A && byte(2) == 0x80) // U+1680
        return 3;
    if (first == 0xE2 && byte(1) == 0x80) { // U+2000..U+200A, U+2028, U+2029, U+202F
        unsigned char third = byte(2);
        return (third >= 0x80 && third <= 0x8A) || third == 0xA8 || third == 0xA9 || third == 0xAF ? 3 : 0;
    }
    if (first == 0xE2 && byte(1) == 0x81 && byte(2) == 0x9F) // U+205F
        return 3;
    if (first == 0xE3 && byte(1) == 0x80 && byte(2) == 0x80) // U+3000
        return 3;
    return 0;
}

std::string_view first_piece(std::string_view text) {
    while (std::size_t n = white_space_length(text))
        text.remove_prefix(n);
    std::size_t end = 0;
    // Stepping by single bytes is enough: in UTF-8 the later bytes of a character lie in 0x80 to
    // 0xBF, and no white-space character starts with one of those.
    while (end < text.size() && white_space_length(text.substr(end)) == 0)
        ++end;
    return text.substr(0, end);
}

} // namespace

// Several bits can be set at once, and the table order decides which one is reported. With 0xC,
// yellow and green, Yellow wins because 0x8 stands before 0x4. Bits outside the table are ignored,
// and with none of the ten set the result is NoFlag.
FlagState flag_state_from_session_flags(std::uint32_t flags) {
    static constexpr std::array<std::pair<std::uint32_t, FlagState>, 10> order = {{
        {0x1, FlagState::Checkered},
        {0x10, FlagState::Red},
        {0x100, FlagState::YellowWaving},
        {0x8, FlagState::Yellow},
        {0x4, FlagState::Green},
        {0x2, FlagState::White},
        {0x20, FlagState::Blue},
        {0x800, FlagState::TenToGo},
        {0x200, FlagState::OneLapToGreen},
        {0x400, FlagState::GreenHeld},
    }};
    for (auto [bit, state] : order)
        if (flags & bit)
            return state;
    return FlagState::NoFlag;
}

SessionKind session_kind_from_name(std::string_view name) {
    // The first keyword in table order that occurs anywhere in the name wins, so moving a row can
    // change results: "Lone Qualify" holds two keywords and gives Qualify because that row comes
    // before "lone".
    static constexpr std::array<std::pair<std::string_view, SessionKind>, 12> keywords = {{
        {"race", SessionKind::Race},
        {"qualify", SessionKind::Qualify},
        {"qual", SessionKind::Qualify},
        {"practice", SessionKind::Practice},
        {"open", SessionKind::Practice},
        {"warmup", SessionKind::Warmup},
        {"warm", SessionKind::Warmup},
        {"time trial", SessionKind::TimeTrial},
        {"timetrial", SessionKind::TimeTrial},
        {"lone", SessionKind::Lone},
        {"offline", SessionKind::Testing},
        {"testing", SessionKind::Testing},
    }};
    // ASCII lower-casing finds every keyword that Unicode lower-casing would.
    std::string lower = base::text::ascii_lower(name);
    for (auto [keyword, kind] : keywords)
        if (lower.find(keyword) != std::string::npos)
            return kind;
    return SessionKind::Other;
}

// Gives 0 unless the written value is an optional sign followed by digits alone, so a word such as
// "unlimited" means 0, and so does a number too large for 32 bits.
std::int32_t incident_limit(const YamlValue& session_info) {
    const YamlValue* value = session_info.find_path({"WeekendInfo", "WeekendOptions", "IncidentLimit"});
    if (!value || !value->written())
        return 0;
    std::string_view text = *value->written();
    std::string_view digits = (text.starts_with('+') || text.starts_with('-')) ? text.substr(1) : text;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return 0;
    // from_chars accepts a minus sign but no plus, so "+17" is passed on as "17" while "-5" keeps
    // its sign.
    std::string_view number = text.starts_with('+') ? digits : text;
    std::int32_t limit = 0;
    auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), limit);
    return error == std::errc() && end == number.data() + number.size() ? limit : 0;
}

// The unit is not looked at; the number is taken as kilometres. "3.70 km" gives the piece "3.70"
// and 3700 m, while "3.70km" without a space leaves text after the number and gives 0.
float track_length_m(const YamlValue& session_info) {
    const YamlValue* value = session_info.find_path({"WeekendInfo", "TrackLength"});
    std::string_view text = value && value->text() ? *value->text() : std::string_view("0.00 km");
    std::string_view piece = first_piece(text);
    if (piece.starts_with('+'))
        piece.remove_prefix(1);
    float kilometres = 0.0f;
    auto [end, error] = std::from_chars(piece.data(), piece.data() + piece.size(), kilometres);
    if (piece.empty() || error != std::errc() || end != piece.data() + piece.size())
        return 0.0f;
    return kilometres * 1000.0f;
}

SimSessionInfo read_session_info(const SimState& state) {
    const YamlValue& yaml = state.session_info();
    SimSessionInfo info;
    info.track_name = text_at(yaml, {"WeekendInfo", "TrackDisplayName"}).value_or("");
    if (const YamlValue* id = yaml.find_path({"WeekendInfo", "TrackID"}); id && id->integer())
        info.track_id = std::to_string(*id->integer());
    info.track_config = text_at(yaml, {"WeekendInfo", "TrackConfigName"});
    // An empty configuration name is kept in track_config but adds no " - " to the full name.
    info.track_full_name = info.track_config && !info.track_config->empty()
                               ? info.track_name + " - " + *info.track_config
                               : info.track_name;
    info.track_city = text_at(yaml, {"WeekendInfo", "TrackCity"});
    info.track_country = text_at(yaml, {"WeekendInfo", "TrackCountry"});
    info.track_length_m = track_length_m(yaml);

    // The variable is tried as a double first and as a float when that read gives nothing; if both
    // fail, the field keeps its initial value.
    if (auto remaining = state.read<double>("SessionTimeRemain"))
        info.session_time_remaining = *remaining;
    else if (auto narrow = state.read<float>("SessionTimeRemain"))
        info.session_time_remaining = *narrow;
    info.laps_total = state.read<std::int32_t>("SessionLapsTotal");
    info.laps_remaining = state.read<std::int32_t>("SessionLapsRemainEx").value_or(0);
    info.incident_limit = incident_limit(yaml);

    const YamlValue* sessions = yaml.find_path({"SessionInfo", "Sessions"});
    std::int32_t session_num = state.read<std::int32_t>("SessionNum").value_or(0);
    // SessionNum is used as the index into the Sessions list. A negative one must be stopped
    // before the cast, which would turn -1 into a huge index.
    const YamlValue* session =
        sessions && session_num >= 0 ? sessions->at(static_cast<std::size_t>(session_num)) : nullptr;
    const YamlValue* session_name = session ? session->find("SessionName") : nullptr;
    if (session_name && session_name->text())
        info.session_kind = session_kind_from_name(*session_name->text());

    info.flag = flag_state_from_session_flags(
        static_cast<std::uint32_t>(state.read<std::int32_t>("SessionFlags").value_or(0)));

    info.air_density = state.read<float>("AirDensity");
    info.air_temp = state.read<float>("AirTemp").value_or(25.0f);
    info.track_temp = state.read<float>("TrackTempCrew").value_or(30.0f);
    info.wind_speed = state.read<float>("WindVel").value_or(0.0f);
    // The factor is 180 divided by pi, so radians become degrees: 1.5708 gives about 90.
    info.wind_dir_deg = state.read<float>("WindDir").value_or(0.0f) * 57.29578f;
    auto humidity = state.read<float>("RelativeHumidity");
    info.humidity_pct = humidity ? *humidity * 100.0f : 50.0f;
    auto pressure = state.read<float>("AirPressure");
    info.air_pressure = pressure ? *pressure / 100.0f : 10.13f;
    info.fog_level = state.read<float>("FogLevel").value_or(0.0f);
    info.precipitation = state.read<float>("Precipitation").value_or(0.0f);
    // A raw value of 1 gives 0.33 and already counts as wet; 0 stays under the 0.1 limit.
    info.track_wetness = static_cast<float>(state.read<std::int32_t>("TrackWetness").value_or(0)) / 3.0f;
    info.wet = info.track_wetness > 0.1f;
    info.has_data = true;
    return info;
}

} // namespace sim_bridge::adapters::iracing::shared_memory
