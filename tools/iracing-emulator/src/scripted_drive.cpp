/*
 * Plays a script of drive steps against the emulator, one tick at a time. step() applies commands
 * until one of them sets m_waiting, then advances the simulated lap, writes the variables and
 * ticks the emulator, and clears the wait once its ticks or its progress are reached. run()
 * repeats step() at the tick rate; calling step() directly plays the same drive without sleeping.
 * Commands the emulator refuses end the drive with a std::runtime_error.
 */
#include "iracing_emulator/scripted_drive.hpp"

#include "base/sleep.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fmt/format.h>
#include <numbers>
#include <stdexcept>

namespace iracing_emulator {
namespace {

constexpr double gravity = 9.80665;
constexpr double spin_lateral_g = 1.5;
constexpr double cornering_lateral_g = 0.4;
constexpr double cornering_slip_rad = 0.035; // two degrees at most
constexpr double gap_between_cars_laps = 0.012;
constexpr double steering_lock_rad = 7.85; // 450 degrees each way

// Track surfaces as the simulator numbers them.
constexpr int surface_off_track = 0;
constexpr int surface_in_pit_stall = 1;
constexpr int surface_on_track = 3;

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

// "6.93 km" in metres; miles when the unit says so.
double track_metres(std::string_view length) {
    while (length.starts_with(' '))
        length.remove_prefix(1);
    double value = 0.0;
    auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), value);
    // Text that does not start with a number counts as a 5 km track.
    if (error != std::errc())
        return 5000.0;
    std::string_view unit(end, static_cast<std::size_t>(length.data() + length.size() - end));
    // "6.93 km" gives 6930 and "2.5 mi" gives 4023.36; a number without a unit is read as
    // kilometres.
    return value * (unit.find("mi") != std::string_view::npos ? 1609.344 : 1000.0);
}

double whole_milliseconds(double seconds) {
    return std::round(seconds * 1000.0) / 1000.0;
}

} // namespace

// A tick rate below 1 counts as 1, which keeps the tick length finite. The default session of
// twelve cars and a pace car, with the player in car 1, is written at once, so the emulator has a
// session before the first step.
ScriptedDrive::ScriptedDrive(IRacingEmulator& emulator, DriveScript script)
    : m_emulator(emulator), m_script(std::move(script)), m_tick_s(1.0 / std::max(1, emulator.tick_rate())) {
    set_session(SessionDescription::with_field(12, 1));
}

// Places count from 1; 0 means that the player's car is not in the running order.
std::int32_t ScriptedDrive::position() const {
    auto it = std::find(m_order.begin(), m_order.end(), m_session.player_car_idx);
    return it == m_order.end() ? 0 : static_cast<std::int32_t>(it - m_order.begin()) + 1;
}

// At least one tick, so that even a wait of zero seconds ends the command loop and lets a tick be
// written. At 60 ticks a second, 0.5 s gives 30.
std::int64_t ScriptedDrive::ticks_for(double wall_s) const {
    return std::max<std::int64_t>(1, std::llround(wall_s / m_tick_s));
}

// Rebuilds the running order from the driver list and leaves out car 0, the pace car's slot in
// with_field(), unless the player drives it. Laps, times and incidents carry on across the change.
void ScriptedDrive::set_session(SessionDescription session) {
    m_session = std::move(session);
    m_order.clear();
    for (const auto& driver : m_session.drivers)
        if (driver.car_idx != 0 || m_session.player_car_idx == 0)
            m_order.push_back(driver.car_idx);
    m_track_m = track_metres(m_session.track_length);
    if (auto written = m_emulator.set_session_yaml(session_yaml(m_session)); !written)
        throw std::runtime_error(written.error());
}

namespace {

void check(const DriveStep& step, std::expected<void, std::string> done) {
    if (!done)
        throw std::runtime_error(fmt::format("line {}: {}", step.line, done.error()));
}

} // namespace

// A command either changes state that the next tick picks up, or sets m_waiting, which stops
// step() from applying further commands until the wait is over.
void ScriptedDrive::apply(const DriveStep& step) {
    using namespace drive;
    using Kind = Waiting::Kind;
    std::visit(
        Overloaded{
            [&](const Session& c) {
                // Raw text goes to the emulator as it is. m_session is not parsed from it, so
                // running order, track length and sector count stay those of the last description.
                if (!c.text) {
                    set_session(c.description);
                } else if (auto written = m_emulator.set_session_yaml(*c.text); !written) {
                    throw std::runtime_error(fmt::format("line {}: {}", step.line, written.error()));
                }
            },
            [&](const Pace& c) {
                m_lap_time_s = c.lap_time_s;
                // Without a wall time the lap plays in real time. A 90 s lap with a wall time of 9
                // s plays ten times as fast.
                m_wall_lap_s = c.wall_s.value_or(c.lap_time_s);
                m_corners = c.corners;
            },
            [&](const Wait& c) { m_waiting = {Kind::Ticks, ticks_for(c.wall_s), 0.0}; },
            [&](const Laps& c) { m_waiting = {Kind::Progress, 0, std::floor(progress()) + c.count}; },
            [&](const Sector& c) {
                // Sector numbers count from 1, and one past the last is taken as the last. With
                // three sectors, sector 2 starts at 1/3 of the lap.
                double start =
                    static_cast<double>(std::min(c.sector, m_session.sectors) - 1) / m_session.sectors;
                double target = (m_lap - 1) + start;
                // A start already reached means the one on the next lap: on lap 4 the target for
                // sector 2 of 3 is 3.333, and at progress 3.5 it becomes 4.333.
                if (target <= progress())
                    target += 1.0;
                m_waiting = {Kind::Progress, 0, target};
            },
            [&](const Incident& c) { m_incidents += c.count; },
            [&](const Position& c) {
                auto player = std::find(m_order.begin(), m_order.end(), m_session.player_car_idx);
                if (player == m_order.end())
                    return;
                m_order.erase(player);
                // The player is already out of the list here, so place 3 is index 2 among the
                // others. A place beyond the field puts the player last.
                auto at = std::min<std::size_t>(static_cast<std::size_t>(c.position - 1), m_order.size());
                m_order.insert(m_order.begin() + static_cast<std::ptrdiff_t>(at), m_session.player_car_idx);
            },
            [&](const Pit& c) { m_on_pit_road = m_in_stall = c.enter; },
            [&](const Flag& c) { m_flags = c.flags; },
            [&](const Spin& c) { m_spin_left_s = m_spin_length_s = c.wall_s; },
            [&](const OffTrack& c) {
                m_offtrack_left_s = c.wall_s;
                // Marks the running lap so that advance() will not take it as the best lap; its
                // time still becomes the last lap.
                m_lap_invalid = true;
            },
            [&](const Set& c) {
                for (const auto& [name, value] : c.values) {
                    // Checking the name here reports the script line, and it lets
                    // write_variables() set held values later without asking again.
                    if (!m_emulator.has_var(name))
                        throw std::runtime_error(fmt::format("line {}: no variable {}", step.line, name));
                    m_held.insert_or_assign(name, value);
                }
            },
            [&](const Connected& c) {
                m_emulator.set_connected(c.connected);
                // A script that decides the connection itself turns off the automatic connect in
                // step(), so a drive can open disconnected.
                m_connection_decided = true;
            },
            [&](const Freeze& c) { m_waiting = {Kind::Frozen, ticks_for(c.wall_s), 0.0}; },
            [&](const Version& c) { m_emulator.set_version(c.version); },
            [&](const Cut& c) { check(step, m_emulator.cut_memory(c.bytes)); },
            [&](const Restore&) { check(step, m_emulator.restore_memory()); },
            [&](const Replace& c) { check(step, m_emulator.replace_memory(c.bytes)); },
            [&](const Hold&) { m_waiting = {Kind::Forever, 0, 0.0}; },
            [&](const Quit&) { m_finished = true; },
        },
        step.command);
}

// Plays one tick and returns false once the drive is over. Quit ends it before a further tick is
// written.
bool ScriptedDrive::step() {
    using Kind = Waiting::Kind;
    while (!m_finished && m_waiting.kind == Kind::None && m_next < m_script.size()) {
        const DriveStep& step = m_script[m_next++];
        // The listener hears of a step before it is applied, so also of one that then throws.
        if (m_listener)
            m_listener(m_elapsed_s, step);
        apply(step);
    }
    if (m_finished)
        return false;
    // Connecting waits until the opening commands have run, so the session and pace they set are
    // in place first.
    if (!m_connection_decided) {
        m_emulator.set_connected(true);
        m_connection_decided = true;
    }
    // Read before the switch below can clear a wait. A script that ends in a plain command still
    // gets one tick to show its effect, and one that ends in a wait of 3 ticks gets a fourth
    // before it finishes.
    bool last = m_waiting.kind == Kind::None && m_next >= m_script.size();
    // While frozen, nothing is written and the emulator does not tick, but m_elapsed_s and the
    // wait's own count go on.
    if (m_waiting.kind != Kind::Frozen) {
        advance(m_tick_s);
        write_variables();
        m_emulator.tick();
    }
    m_elapsed_s += m_tick_s;
    switch (m_waiting.kind) {
    case Kind::Ticks:
    case Kind::Frozen:
        if (--m_waiting.ticks <= 0)
            m_waiting = {};
        break;
    case Kind::Progress:
        // Laps sets a whole number as its target, so it ends at the line: one lap asked for at
        // progress 2.4 waits for floor(2.4) + 1 = 3.
        if (progress() >= m_waiting.progress)
            m_waiting = {};
        break;
    case Kind::None:
    case Kind::Forever:
        break;
    }
    if (last)
        m_finished = true;
    return !m_finished;
}

// Returns true when the script has ended and false when a sleep reports that it was cut short. A
// drive in Hold ends only that way.
bool ScriptedDrive::run(std::stop_token stop) {
    auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(m_tick_s));
    auto next = std::chrono::steady_clock::now();
    while (step()) {
        // The simulator ticks at its rate whatever the machine's load. A drive
        // held up goes on from where it is, half a tick on at the soonest:
        // the ticks it owes, written one right after the other, would pass
        // before any reader could see them.
        next = std::max(next + period, std::chrono::steady_clock::now() + period / 2);
        if (!base::sleep_for(next - std::chrono::steady_clock::now(), stop))
            return false;
    }
    return true;
}

// Turns wall time into simulated time and distance. With a 90 s lap played in 9 s, a tick of 1/60
// s adds 1/6 s to the session clock and 1/540 of a lap. In the pit stall the clocks run on while
// the car stands.
void ScriptedDrive::advance(double wall_s) {
    double sim_s = wall_s * m_lap_time_s / m_wall_lap_s;
    m_sim_time_s += sim_s;
    m_lap_elapsed_s += sim_s;
    if (!m_in_stall) {
        m_pct += wall_s / m_wall_lap_s;
        // A loop rather than a single test, since a very short wall lap can fit more than one lap
        // into a tick.
        while (m_pct >= 1.0) {
            m_pct -= 1.0;
            // The part of this tick past the line belongs to the new lap.
            double overshoot_s = m_pct * m_lap_time_s;
            // With a 90 s lap and the tick ending at 1.002 laps, the overshoot is 0.18 s: 90.18 s
            // elapsed gives a lap of 90.000 s, and the new lap starts at 0.18 s.
            m_last_lap_s = whole_milliseconds(m_lap_elapsed_s - overshoot_s);
            // A best lap of zero means that none has been set yet.
            if (!m_lap_invalid && (m_best_lap_s <= 0.0 || m_last_lap_s < m_best_lap_s))
                m_best_lap_s = m_last_lap_s;
            m_lap_elapsed_s = overshoot_s;
            // An excursion still going on at the line spoils the new lap as well.
            m_lap_invalid = m_offtrack_left_s > 0.0;
            ++m_lap;
        }
    }
    // Both run down in wall seconds and may go below zero; other code only tests whether they are
    // above it.
    m_spin_left_s -= wall_s;
    m_offtrack_left_s -= wall_s;
}

// Where the car is against the lap's corners: each takes half of its share of
// the lap, braking down to 55 % of the lap's mean speed into its apex, then
// back on the throttle out of it; full throttle between corners. The lap's
// time stays the pace's: only the reported speed and pedals follow the corners.
ScriptedDrive::Pedals ScriptedDrive::corner_pedals() const {
    if (m_corners <= 0)
        return {1.0, 0.85, 0.0, 0.0};
    const double share = 1.0 / m_corners;
    // With ten corners a share is 0.1. At 0.23 of the lap the centre is 0.25 and u is -0.02 /
    // 0.025 = -0.8, which gives 91 % of the mean speed, brake 0.7 and steering 0.07.
    const double centre = (std::floor(m_pct / share) + 0.5) * share;
    const double u = (m_pct - centre) / (share / 4); // -1 at the braking point, 0 at the apex, 1 at the exit
    if (u < -1.0 || u > 1.0)
        return {1.0, 1.0, 0.0, 0.0};
    if (u < 0.0)
        return {1.0 - 0.45 * (1.0 + u), 0.0, 0.7, 0.35 * (1.0 + u)};
    // Meets the braking branch at the apex, with 0.55 of the speed and 0.35 of steering, and the
    // full-throttle case at the exit, so speed and steering do not jump.
    return {0.55 + 0.45 * u, 0.3 + 0.7 * u, 0.0, 0.35 * (1.0 - u)};
}

void ScriptedDrive::write_variables() {
    IRacingEmulator& e = m_emulator;
    // Goes through set_if_defined because the emulator's variable list need not hold all these
    // names; standard_variables(), for one, has no LapDist or YawRate.
    auto put = [&](std::string_view name, double value, std::size_t index = 0) {
        e.set_if_defined(name, index, value);
    };
    bool moving = !m_in_stall;
    bool spinning = m_spin_left_s > 0.0;
    bool off_track = m_offtrack_left_s > 0.0;
    std::int32_t player = m_session.player_car_idx;
    int surface = m_in_stall ? surface_in_pit_stall : off_track ? surface_off_track : surface_on_track;

    put("SessionTime", m_sim_time_s);
    put("SessionNum", 0);
    put("SessionFlags", m_flags);
    put("SessionTimeRemain", std::max(0.0, 3600.0 - m_sim_time_s));
    put("SessionLapsTotal", 32767);
    put("SessionLapsRemainEx", 32767);
    // tick() runs after this method, so one is added to number the tick being prepared.
    put("ReplayFrameNum", e.tick_count() + 1);
    put("ReplayFrameNumEnd", 1);
    put("ReplayPlaySpeed", 1);
    put("CamGroupNumber", 1);
    put("CamCarIdx", player);
    put("PlayerCarIdx", player);
    put("PlayerCarMyIncidentCount", m_incidents);
    put("PlayerCarInPitStall", m_in_stall);
    put("PlayerTrackSurface", surface);
    put("OnPitRoad", m_on_pit_road);
    double speed = moving ? m_track_m / m_lap_time_s : 0.0;
    // Two full waves a lap. An eighth of the way round it peaks at 1, where the lateral
    // acceleration is 0.4 g, about 3.92 m/s².
    double wave = std::sin(4 * std::numbers::pi * m_pct);
    const Pedals pedals = corner_pedals();
    put("Speed", speed * pedals.speed_factor);
    put("RPM", moving ? 6500.0 : 900.0);
    put("Gear", moving ? 4 : 0);
    put("Throttle", moving ? pedals.throttle : 0.0);
    put("Brake", moving ? pedals.brake : 0.0);
    put("Clutch", 1.0);
    put("SteeringWheelAngle", m_corners > 0 ? pedals.steering : 0.1 * std::sin(2 * std::numbers::pi * m_pct));
    put("SteeringWheelAngleMax", steering_lock_rad);
    put("BrakeABSactive", 0);
    put("WaterTemp", moving ? 88.5 : 80.0);
    put("OilTemp", moving ? 97.0 : 85.0);
    // Burns 2.5 litres a lap from 40, so the tank reads empty from progress 16 on.
    put("FuelLevel", std::max(0.0, 40.0 - 2.5 * progress()));
    double lateral = gravity * (spinning ? spin_lateral_g : moving ? cornering_lateral_g * wave : 0.0);
    put("LatAccel", lateral);
    // Cornering: the car turns with its path, its travel a degree or two off
    // where it faces. A spin: it turns once about itself while it travels on.
    double slip =
        spinning ? 2 * std::numbers::pi * (1.0 - m_spin_left_s / m_spin_length_s) : cornering_slip_rad * wave;
    // In a corner the yaw rate is lateral acceleration over speed, and the test on speed avoids
    // dividing by zero in the stall. A spin of 2 s turns at pi rad/s, one full turn over its
    // length.
    put("YawRate", spinning ? 2 * std::numbers::pi / m_spin_length_s : speed > 0.0 ? lateral / speed : 0.0);
    put("VelocityX", speed * std::cos(slip));
    put("VelocityY", speed * std::sin(slip));
    put("LongAccel", 0.0);
    put("YawNorth", 2 * std::numbers::pi * m_pct);
    put("CarLeftRight", 1);
    put("Lap", m_lap);
    put("LapDistPct", m_pct);
    put("LapDist", m_pct * m_track_m);
    put("LapCurrentLapTime", m_lap_elapsed_s);
    put("LapLastLapTime", m_last_lap_s);
    put("LapBestLapTime", m_best_lap_s);
    put("LapDeltaToSessionBestLap", 0.0);
    put("LapDeltaToSessionOptimalLap", 0.0);
    put("AirDensity", 1.2);
    put("AirTemp", 22.5);
    put("TrackTempCrew", 31.0);
    put("WindVel", 2.1);
    put("WindDir", 1.2);
    put("RelativeHumidity", 0.55);
    put("AirPressure", 1013.25);
    put("FogLevel", 0.0);
    put("Precipitation", 0.0);
    put("TrackWetness", 1);
    for (std::string_view tire : {"LF", "RF", "LR", "RR"})
        for (std::string_view zone : {"L", "M", "R"})
            put(fmt::format("{}tempC{}", tire, zone), moving ? 82.0 : 70.0);

    // The field keeps its order around the player, a little apart.
    std::int32_t player_position = position();
    for (std::size_t i = 0; i < m_order.size(); ++i) {
        std::int32_t car = m_order[i];
        auto idx = static_cast<std::size_t>(car);
        std::int32_t place = static_cast<std::int32_t>(i) + 1;
        bool is_player = car == player;
        // With the player third, the leader is two places up and so 0.024 laps ahead. The floor at
        // zero holds back cars that would otherwise start before the line.
        double car_progress = std::max(0.0, progress() - (place - player_position) * gap_between_cars_laps);
        double completed = std::floor(car_progress);
        double pct = is_player ? m_pct : car_progress - completed;
        double lap_time = m_lap_time_s + 0.15 * place;
        put("CarIdxPosition", place, idx);
        put("CarIdxClassPosition", place, idx);
        put("CarIdxLap", is_player ? m_lap : completed + 1, idx);
        put("CarIdxLapCompleted", is_player ? m_lap - 1 : completed, idx);
        put("CarIdxLapDistPct", pct, idx);
        put("CarIdxTrackSurface", is_player ? surface : surface_on_track, idx);
        put("CarIdxOnPitRoad", is_player && m_on_pit_road, idx);
        // A car reports -1 until it has completed a lap. The others have one fixed time for last
        // and best lap: 0.15 s per place above the pace, so 90.3 s for second place at a 90 s
        // pace.
        put("CarIdxLastLapTime",
            is_player        ? (m_last_lap_s > 0 ? m_last_lap_s : -1.0)
            : completed >= 1 ? lap_time
                             : -1.0,
            idx);
        put("CarIdxBestLapTime",
            is_player        ? (m_best_lap_s > 0 ? m_best_lap_s : -1.0)
            : completed >= 1 ? lap_time
                             : -1.0,
            idx);
        put("CarIdxEstTime", pct * m_lap_time_s, idx);
    }
    // Held values go last so that they override what was written above, on each written tick.
    for (const auto& [name, value] : m_held)
        e.set(name, value);
}

} // namespace iracing_emulator
