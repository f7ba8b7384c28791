/*
 * Turns one state of the simulator into the records the page is answered with. Most values come
 * from what the bridge has already parsed; the others are read by name from the raw variables or
 * looked up in the session information. Nothing is kept between calls, so values that need
 * history, such as the other cars' speeds, the fuel per lap and the last lap time, are left for
 * the caller to fill in.
 */
#include "kerbwise/sim_bridge_plugin/live_mapping.hpp"

#include "sim_bridge/adapters/iracing/shared_memory/session_info_query.hpp"
#include "sim_bridge/adapters/iracing/shared_memory/standings_query.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kerbwise::sim_bridge_plugin {

namespace {

using sim_bridge::FlagState;
using sim_bridge::SessionKind;
using sim_bridge::adapters::iracing::shared_memory::YamlValue;

// The simulator's bits for a full-course caution, shown and waving.
constexpr std::uint32_t caution_bits = 0x4000 | 0x8000;

std::optional<float> positive(std::optional<double> seconds) {
    // Written as a negated comparison so that NaN is dropped too, along with the zero and negative
    // times that stand for no time.
    if (!seconds || !(*seconds > 0.0))
        return std::nullopt;
    return static_cast<float>(*seconds);
}

double whole_milliseconds(double seconds) {
    return std::round(seconds * 1000.0) / 1000.0;
}

std::optional<std::int32_t> int32_of(const YamlValue* value) {
    return value ? value->int32() : std::nullopt;
}

// The session information's element of DriverInfo → Drivers for a car.
const YamlValue* driver_element(const SimState& state, std::int32_t car_idx) {
    const YamlValue* drivers = state.session_info().find_path({"DriverInfo", "Drivers"});
    if (!drivers)
        return nullptr;
    for (std::size_t i = 0; i < drivers->size(); ++i) {
        const YamlValue* element = drivers->at(i);
        // An element without a CarIdx is taken to belong to the car of its own place in the list.
        auto idx = int32_of(element->find("CarIdx")).value_or(static_cast<std::int32_t>(i));
        if (idx == car_idx)
            return element;
    }
    return nullptr;
}

// The simulator writes the player's car data (DriverCarRedLine,
// DriverCarFuelMaxLtr) beside the driver list, not in the player's element
// of it, where the bridge looks: take it from there when the bridge found none.
float player_car_number(const SimState& state, float from_bridge, std::string_view key) {
    // Zero is how the bridge's number says that it found nothing. A key that is missing or not a
    // number gives zero again, so callers see one value for unknown.
    if (from_bridge != 0.0f)
        return from_bridge;
    const YamlValue* value = state.session_info().find_path({"DriverInfo", key});
    return value && value->number() ? static_cast<float>(*value->number()) : 0.0f;
}

std::optional<TireTemps> tire(const SimState& state, std::string_view corner) {
    auto temp = [&](std::string_view zone) {
        // Builds names such as LFtempCL: the corner, then the zone across the tread.
        std::string name = std::string(corner) + "tempC" + std::string(zone);
        return state.read<float>(name);
    };
    auto left = temp("L"), middle = temp("M"), right = temp("R");
    // A tire is reported whole or not at all, so that a missing zone is not mistaken for a
    // temperature of zero.
    if (!left || !middle || !right)
        return std::nullopt;
    return TireTemps{*left, *middle, *right};
}

// Intervals between the cars that have a position, in standings order
// (by position). The simulator's estimate of each car's time from the line
// to where it is, plus whole laps at the reference lap time.
void fill_gaps(std::vector<LiveStanding>& rows, const sim_bridge::SimStandings& standings) {
    // The reference lap is the best lap of the whole field, and the default applies only while no
    // car has set one.
    double reference = sim_bridge::adapters::iracing::shared_memory::default_reference_lap_s;
    std::optional<double> best;
    for (const auto& entry : standings.entries)
        if (entry.best_lap_time && (!best || *entry.best_lap_time < *best))
            best = entry.best_lap_time;
    if (best)
        reference = *best;
    struct Placed {
        std::size_t row;
        double est;
        std::int32_t laps;
    };
    // Cars without a position or an estimate are left out, and their rows keep their gaps unset.
    // Each kept car remembers its index, because rows must run parallel to standings.entries.
    std::vector<Placed> placed;
    for (std::size_t i = 0; i < standings.entries.size(); ++i) {
        const auto& entry = standings.entries[i];
        if (entry.position >= 1 && entry.est_time)
            placed.push_back({i, *entry.est_time, entry.laps_completed});
    }
    // How far `behind` is behind `ahead`, in seconds.
    auto interval = [reference](const Placed& ahead, const Placed& behind) {
        // With a 90 s reference, a car ahead at 40 s on 5 laps and one behind at 85 s on 4 laps
        // are (40 - 85) + 1 * 90 = 45 s apart. The estimates can put the car behind in front for a
        // moment, and such a negative interval becomes 0.
        double value = (ahead.est - behind.est) + static_cast<double>(ahead.laps - behind.laps) * reference;
        return whole_milliseconds(std::max(0.0, value));
    };
    for (std::size_t i = 0; i < placed.size(); ++i) {
        LiveStanding& row = rows[placed[i].row];
        // The first placed car is taken as the leader and gets a gap of 0 to itself. It has no gap
        // ahead, and the last one has no gap behind.
        row.gap_to_leader = interval(placed.front(), placed[i]);
        if (i > 0)
            row.gap_ahead = interval(placed[i - 1], placed[i]);
        if (i + 1 < placed.size())
            row.gap_behind = interval(placed[i], placed[i + 1]);
    }
}

} // namespace

std::string_view session_type_text(SessionKind kind) {
    switch (kind) {
    case SessionKind::Race:
        return "Race";
    case SessionKind::Qualify:
        return "Qualify";
    case SessionKind::Practice:
        return "Practice";
    case SessionKind::Warmup:
        return "Warmup";
    case SessionKind::TimeTrial:
        return "TimeTrial";
    case SessionKind::Lone:
        return "Lone";
    case SessionKind::Testing:
        return "Testing";
    case SessionKind::Other:
        break;
    }
    return "Other";
}

std::string_view flag_text(std::uint32_t session_flags) {
    using sim_bridge::adapters::iracing::shared_memory::flag_state_from_session_flags;
    FlagState flag = flag_state_from_session_flags(session_flags);
    // The order decides between flags shown together: checkered and red win over a caution, and a
    // caution wins over whatever remains. The caution is tested on the raw bits because the page
    // has a text of its own for it, apart from the plain yellow.
    if (flag == FlagState::Checkered)
        return "checkered";
    if (flag == FlagState::Red)
        return "red";
    if (session_flags & caution_bits)
        return "fullCourseYellow";
    switch (flag) {
    case FlagState::YellowWaving:
    case FlagState::Yellow:
        return "yellow";
    case FlagState::Green:
        return "green";
    case FlagState::White:
        return "white";
    case FlagState::Blue:
        return "blue";
    case FlagState::TenToGo:
        return "tenToGo";
    case FlagState::OneLapToGreen:
        return "oneLapToGreen";
    case FlagState::GreenHeld:
        return "greenHeld";
    // The first two have returned above; they are listed so that the switch names them too.
    case FlagState::Checkered:
    case FlagState::Red:
    case FlagState::NoFlag:
        break;
    }
    return "";
}

ParsedLicence parse_licence(std::string_view lic_string) {
    ParsedLicence licence;
    // "A 3.45" gives level "A" and rating 3.45. Without a blank the whole string is the level and
    // the rating stays unset.
    auto blank = lic_string.find(' ');
    licence.level = std::string(lic_string.substr(0, blank));
    if (blank == std::string_view::npos)
        return licence;
    std::string_view rating = lic_string.substr(blank + 1);
    float value = 0.0f;
    auto [end, error] = std::from_chars(rating.data(), rating.data() + rating.size(), value);
    // The number must fill the rest of the string: "3.45x" parses up to the x and is refused, as
    // are infinity and NaN, which from_chars accepts.
    if (error == std::errc() && end == rating.data() + rating.size() && std::isfinite(value))
        licence.safety_rating = value;
    return licence;
}

LiveSession live_session(const SimState& state, const sim_bridge::SimSessionInfo& info,
                         const sim_bridge::SimStandings& standings) {
    LiveSession session;
    session.session_type = session_type_text(info.session_kind);
    session.track = {info.track_name, info.track_length_m, std::nullopt};
    session.weather = {info.air_temp, info.track_temp, info.humidity_pct, info.wind_speed};
    session.time_remaining = info.session_time_remaining;
    std::int32_t laps = info.laps_total.value_or(0);
    // The page reads 0 as no lap limit, so an absent count, a negative one and one from
    // unlimited_laps upwards all end up as 0.
    session.laps_total = laps >= unlimited_laps || laps < 0 ? 0 : laps;
    // Without an entry for the player the count keeps its default; a negative count is raised to
    // 0.
    if (const auto* player = standings.player_entry())
        session.laps_completed = std::max(0, player->laps_completed);
    // The variable is read as a signed number and cast so that the flag bits can be tested, the
    // top one included. If it is missing, no flag is shown.
    session.flag =
        flag_text(static_cast<std::uint32_t>(state.read<std::int32_t>("SessionFlags").value_or(0)));
    session.car_count = static_cast<std::int32_t>(standings.entries.size());
    return session;
}

LiveTelemetry live_telemetry(const SimState& state, const sim_bridge::SimTelemetry& t) {
    LiveTelemetry live;
    live.speed_kph = t.speed_kmh;
    live.speed_mph = t.speed_mph;
    live.rpm = t.rpm;
    live.gear = t.gear;
    live.throttle = t.throttle;
    live.brake = t.brake;
    // The simulator's wheel angle is positive to the left; the page's steering
    // is a fraction of the lock, negative to the left.
    float lock = state.read<float>("SteeringWheelAngleMax").value_or(0.0f);
    // Catches a missing, zero, negative or NaN lock before the division below.
    if (!(lock > 0.0f))
        lock = default_steering_lock_rad;
    // With a lock of 8 rad, a wheel turned 4 rad to the left gives -0.5. Angles beyond the lock
    // are held at -1 or 1.
    live.steering = std::clamp(-t.steering / lock, -1.0f, 1.0f);
    live.fuel_liters = t.fuel_level;
    live.fuel_capacity = player_car_number(state, t.fuel_capacity, "DriverCarFuelMaxLtr");
    live.lap = t.lap;
    live.lap_time = static_cast<float>(t.current_lap_time);
    live.best_lap_time = positive(t.best_lap_time);
    live.lap_delta_best = t.delta_to_session_best;
    // Drops the delta only when the simulator says outright that it is not valid; if the variable
    // is missing, the comparison is false and the delta stays.
    if (state.read<bool>("LapDeltaToSessionBestLap_OK") == false)
        live.lap_delta_best.reset();
    live.track_pct = t.lap_dist_pct;
    live.lap_dist = state.read<float>("LapDist").value_or(0.0f);
    live.session_time = t.session_time;
    live.lat_g = t.lat_g;
    // The raw acceleration is in m/s², so it is divided here, while the bridge hands over the
    // lateral one in g.
    live.lon_g = state.read<float>("LongAccel").value_or(0.0f) / standard_gravity;
    live.in_pits = t.in_pits;
    live.on_pit_road = t.on_pit_road;
    live.abs_active = state.read<bool>("BrakeABSactive").value_or(false);
    live.lap_invalid = t.lap_invalid;
    return live;
}

ExtendedTelemetryPart extended_telemetry(const SimState& state, const sim_bridge::SimTelemetry& t,
                                         const sim_bridge::SimSessionInfo& info) {
    ExtendedTelemetryPart extended;
    // The simulator's clutch is 1 when engaged, that is with the pedal up.
    if (auto clutch = state.read<float>("Clutch"))
        extended.clutch = std::clamp(1.0f - *clutch, 0.0f, 1.0f);
    extended.rpm_max = player_car_number(state, t.redline_rpm, "DriverCarRedLine");
    extended.track_length = info.track_length_m;
    extended.water_temp = state.read<float>("WaterTemp");
    extended.oil_temp = state.read<float>("OilTemp");
    auto lf = tire(state, "LF"), rf = tire(state, "RF"), lr = tire(state, "LR"), rr = tire(state, "RR");
    // All four corners or none, so a car with incomplete tire data has no tires in the answer.
    if (lf && rf && lr && rr)
        extended.tires = Tires{*lf, *rf, *lr, *rr};
    return extended;
}

LiveStandings live_standings(const SimState& state, const sim_bridge::SimStandings& standings,
                             const sim_bridge::SimTelemetry& telemetry) {
    LiveStandings live;
    live.player_idx = standings.player_car_idx;
    for (const auto& entry : standings.entries) {
        LiveStanding row;
        row.car_idx = entry.car_idx;
        row.position = entry.position;
        row.position_in_class = entry.class_position;
        row.lap = entry.lap;
        row.laps_completed = entry.laps_completed;
        row.last_lap_time = positive(entry.last_lap_time);
        row.best_lap_time = positive(entry.best_lap_time);
        row.in_pits = entry.on_pit_road;
        row.track_pct = entry.lap_dist_pct;
        live.standings.push_back(row);
    }
    // Must follow the loop above: the gaps are written into rows that already exist, in the same
    // order as the entries.
    fill_gaps(live.standings, standings);
    for (const auto& driver : standings.drivers) {
        // May be null when the session information has no such car; the car id is then unset and
        // the incident count 0.
        const YamlValue* element = driver_element(state, driver.car_idx);
        LiveDriver row;
        row.car_idx = driver.car_idx;
        row.id = driver.id;
        row.name = driver.user_name;
        row.team = driver.team_name;
        row.is_player = driver.is_player;
        row.is_spectator = driver.is_spectator;
        row.car = {element ? int32_of(element->find("CarID")) : std::nullopt, driver.car_name,
                   driver.class_name, driver.car_number, false};
        ParsedLicence licence = parse_licence(driver.lic_string);
        // The player's own count is the live one; the others' come with the
        // session information, which the simulator rewrites less often.
        std::int32_t incidents =
            driver.is_player
                ? telemetry.incident_count
                : (element ? int32_of(element->find("CurDriverIncidentCount")) : std::nullopt).value_or(0);
        // The limit belongs to the session, so each driver gets the same one.
        row.license = {incidents, telemetry.incident_limit, driver.irating, licence.safety_rating,
                       licence.level};
        live.drivers.push_back(std::move(row));
    }
    return live;
}

LiveExtras live_extras(const SimState& state) {
    LiveExtras extras;
    // The id also becomes part of the key by which the tracker recognises a new session.
    if (const YamlValue* id = state.session_info().find_path({"WeekendInfo", "SubSessionID"}))
        extras.subsession_id = id->integer();
    return extras;
}

} // namespace kerbwise::sim_bridge_plugin
