/*
 * Makes up a field of drivers and turns a session description into the YAML text that the
 * simulator's readers expect. with_field() fills a SessionDescription, which a caller may change
 * before session_yaml() writes it out section by section. Free text such as track and session
 * names passes through text_value(), which adds quotes only where a plain scalar would be read
 * back differently. Nesting is carried by the spaces inside the format strings, so these are part
 * of the format.
 */
#include "iracing_emulator/session_yaml.hpp"

#include "sim_bridge/adapters/iracing/shared_memory/yaml_value.hpp"

#include <fmt/format.h>
#include <string_view>

namespace iracing_emulator {
namespace {

// A text that a plain YAML scalar would carry unchanged, and as text.
bool plain_is_text(std::string_view text) {
    // A plain scalar loses its outer spaces, an empty one reads as null, and a closing colon makes
    // the text a key.
    if (text.empty() || text.front() == ' ' || text.back() == ' ' || text.back() == ':')
        return false;
    // These characters have a meaning of their own at the start of a scalar: "#5" would be a
    // comment.
    if (std::string_view("-?:,[]{}#&*!|>'\"%@`").find(text.front()) != std::string_view::npos)
        return false;
    // Inside a plain scalar ": " separates a key from its value and " #" starts a comment, so
    // "Spa: GP" needs quotes.
    if (text.find(": ") != std::string_view::npos || text.find(" #") != std::string_view::npos ||
        text.find_first_of("\n\r\t\"\\") != std::string_view::npos)
        return false;
    using sim_bridge::adapters::iracing::shared_memory::YamlValue;
    // The bridge's own reader has the last word, so text that it takes for something other than
    // text, as a number might be, gets quoted.
    return YamlValue::scalar(std::string(text), true).kind() == YamlValue::Kind::Text;
}

std::string text_value(std::string_view text) {
    if (plain_is_text(text))
        return std::string(text);
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        // YAML folds a raw line break inside quotes into a space, so it is written as an escape.
        if (c == '\n')
            quoted += "\\n";
        else
            quoted += c;
    }
    return quoted + "\"";
}

// What the simulator calls a session of that name.
std::string session_type_of(std::string_view name) {
    std::string lower;
    for (char c : name)
        lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    // The order of the tests decides when a name holds several of the words: "Warmup Race" is a
    // Race. A name with none of them is Practice.
    if (lower.find("race") != std::string::npos)
        return "Race";
    if (lower.find("qual") != std::string::npos)
        return "Lone Qualify";
    if (lower.find("warm") != std::string::npos)
        return "Warmup";
    if (lower.find("test") != std::string::npos)
        return "Offline Testing";
    return "Practice";
}

} // namespace

// Returns cars + 1 drivers, since the pace car takes index 0 ahead of them. Each driver's car
// index therefore equals its place in the vector. With cars at 0 only the pace car is left.
SessionDescription SessionDescription::with_field(std::int32_t cars, std::int32_t player) {
    static constexpr std::string_view first_names[] = {"Alex", "Sam", "Jo",  "Kim",
                                                       "Lee",  "Max", "Ana", "Ola"};
    static constexpr std::string_view last_names[] = {"Berg", "Costa", "Dahl", "Evans",
                                                      "Fox",  "Greco", "Hahn"};
    SessionDescription session;
    session.player_car_idx = player;
    DriverDescription pace;
    pace.car_idx = 0;
    pace.user_name = "Pace Car";
    pace.car_path = "safety pcporsche911cup";
    pace.car_screen_name = "safety pcporsche911cup";
    pace.car_screen_name_short = "Safety Car";
    pace.car_class_short_name = "";
    pace.car_class_id = 11;
    pace.car_class_color = "0xffffff";
    pace.irating = 0;
    pace.lic_string = "R 0.00";
    pace.lic_color = "0xffffff";
    pace.is_pace_car = true;
    session.drivers.push_back(pace);
    for (std::int32_t idx = 1; idx <= cars; ++idx) {
        DriverDescription driver;
        driver.car_idx = idx;
        // Eight first and seven last names share no factor, so a pair repeats only after 56 cars;
        // the index at the end keeps full names distinct even then. Car 1 gets number 3 and a
        // rating of 1237.
        std::string_view first = first_names[static_cast<std::size_t>(idx) % std::size(first_names)];
        std::string_view last = last_names[static_cast<std::size_t>(idx) % std::size(last_names)];
        driver.user_name = fmt::format("{} {} {}", first, last, idx);
        driver.abbrev_name = fmt::format("{}, {}", last, first.substr(0, 1));
        driver.initials = fmt::format("{}{}", first.substr(0, 1), last.substr(0, 1));
        driver.team_name = driver.user_name;
        driver.car_number = std::to_string(idx * 3);
        driver.irating = 1200 + 37 * idx;
        session.drivers.push_back(std::move(driver));
    }
    return session;
}

// Writes one YAML document, from the opening --- to the closing ... marker. Values are only
// formatted, not checked against each other, so the player's index has to match a listed driver by
// the caller's care.
std::string session_yaml(const SessionDescription& s) {
    std::string out = "---\nWeekendInfo:\n";
    fmt::format_to(std::back_inserter(out), " TrackName: {}\n", text_value(s.track_display_name));
    fmt::format_to(std::back_inserter(out), " TrackID: {}\n", s.track_id);
    fmt::format_to(std::back_inserter(out), " TrackLength: {}\n", text_value(s.track_length));
    fmt::format_to(std::back_inserter(out), " TrackDisplayName: {}\n", text_value(s.track_display_name));
    fmt::format_to(std::back_inserter(out), " TrackConfigName: {}\n", text_value(s.track_config));
    fmt::format_to(std::back_inserter(out), " TrackCity: {}\n", text_value(s.track_city));
    fmt::format_to(std::back_inserter(out), " TrackCountry: {}\n", text_value(s.track_country));
    fmt::format_to(std::back_inserter(out), " SubSessionID: {}\n", s.subsession_id);
    fmt::format_to(std::back_inserter(out), " EventType: {}\n", text_value(s.event_type));
    fmt::format_to(std::back_inserter(out), " TeamRacing: {}\n", s.team_racing ? 1 : 0);
    out += " WeekendOptions:\n";
    fmt::format_to(std::back_inserter(out), "  IncidentLimit: {}\n", s.incident_limit);
    out += "\nSessionInfo:\n CurrentSessionNum: 0\n Sessions:\n";
    // The position in session_names is the session number. CurrentSessionNum above is fixed at 0,
    // which agrees with the SessionNum that ScriptedDrive writes.
    for (std::size_t i = 0; i < s.session_names.size(); ++i) {
        fmt::format_to(std::back_inserter(out), " - SessionNum: {}\n", i);
        out += "   SessionLaps: unlimited\n";
        fmt::format_to(std::back_inserter(out), "   SessionType: {}\n", session_type_of(s.session_names[i]));
        fmt::format_to(std::back_inserter(out), "   SessionName: {}\n", text_value(s.session_names[i]));
    }
    out += "\nSplitTimeInfo:\n Sectors:\n";
    // Sectors are equal in length: three start at 0.000000, 0.333333 and 0.666667. ScriptedDrive
    // works out its sector targets by the same division, so the two must change together.
    for (std::int32_t sector = 0; sector < s.sectors; ++sector)
        fmt::format_to(std::back_inserter(out), " - SectorNum: {}\n   SectorStartPct: {:.6f}\n", sector,
                       static_cast<double>(sector) / s.sectors);
    out += "\nDriverInfo:\n";
    fmt::format_to(std::back_inserter(out), " DriverCarIdx: {}\n", s.player_car_idx);
    // Stays -1 when no driver is marked as the pace car; with several marked, the last one counts.
    std::int32_t pace_car_idx = -1;
    for (const auto& d : s.drivers)
        if (d.is_pace_car)
            pace_car_idx = d.car_idx;
    fmt::format_to(std::back_inserter(out), " PaceCarIdx: {}\n", pace_car_idx);
    fmt::format_to(std::back_inserter(out), " DriverCarRedLine: {:.3f}\n", s.redline_rpm);
    fmt::format_to(std::back_inserter(out), " DriverCarFuelMaxLtr: {:.3f}\n", s.fuel_capacity_l);
    fmt::format_to(std::back_inserter(out), " DriverSetupName: {}\n", s.driver_setup_name);
    out += " Drivers:\n";
    for (const auto& d : s.drivers) {
        fmt::format_to(std::back_inserter(out), " - CarIdx: {}\n", d.car_idx);
        fmt::format_to(std::back_inserter(out), "   UserName: {}\n", d.user_name);
        fmt::format_to(std::back_inserter(out), "   AbbrevName: {}\n", d.abbrev_name);
        fmt::format_to(std::back_inserter(out), "   Initials: {}\n", d.initials);
        fmt::format_to(std::back_inserter(out), "   TeamName: {}\n", d.team_name);
        // Quoted in all cases, so that a number such as 007 keeps its zeros and stays text.
        fmt::format_to(std::back_inserter(out), "   CarNumber: \"{}\"\n", d.car_number);
        fmt::format_to(std::back_inserter(out), "   CarPath: {}\n", text_value(d.car_path));
        fmt::format_to(std::back_inserter(out), "   CarID: {}\n", d.car_id);
        fmt::format_to(std::back_inserter(out), "   CarClassID: {}\n", d.car_class_id);
        fmt::format_to(std::back_inserter(out), "   CarScreenName: {}\n", d.car_screen_name);
        fmt::format_to(std::back_inserter(out), "   CarScreenNameShort: {}\n", d.car_screen_name_short);
        // An empty class name leaves nothing after the colon, where text_value() would write a
        // pair of quotes.
        fmt::format_to(std::back_inserter(out), "   CarClassShortName: {}\n",
                       d.car_class_short_name.empty() ? "" : text_value(d.car_class_short_name));
        fmt::format_to(std::back_inserter(out), "   CarClassColor: {}\n", d.car_class_color);
        fmt::format_to(std::back_inserter(out), "   IRating: {}\n", d.irating);
        fmt::format_to(std::back_inserter(out), "   LicString: {}\n", text_value(d.lic_string));
        fmt::format_to(std::back_inserter(out), "   LicColor: {}\n", d.lic_color);
        fmt::format_to(std::back_inserter(out), "   IsSpectator: {}\n", d.is_spectator ? 1 : 0);
        fmt::format_to(std::back_inserter(out), "   CarIsPaceCar: {}\n", d.is_pace_car ? 1 : 0);
        fmt::format_to(std::back_inserter(out), "   CurDriverIncidentCount: {}\n", d.incidents);
    }
    out += "\n...\n";
    return out;
}

} // namespace iracing_emulator
