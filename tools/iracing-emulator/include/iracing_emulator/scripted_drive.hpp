#pragma once
// Runs a drive script (drive_script.hpp) on an emulator: the player's car
// goes round at the script's pace, the rest of the field keeps its order
// around it, and every tick writes the variables the bridge reads.

#include "iracing_emulator/drive_script.hpp"
#include "iracing_emulator/emulator.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <stop_token>
#include <string>

namespace iracing_emulator {

class ScriptedDrive {
  public:
    // Writes a default session (12 cars, the player in car 1) until the
    // script names its own.
    ScriptedDrive(IRacingEmulator& emulator, DriveScript script);

    // Called with the script time in seconds before each command runs.
    void on_command(std::function<void(double, const DriveStep&)> listener) {
        m_listener = std::move(listener);
    }

    // One tick of script time: runs the commands that are due, moves the car,
    // writes the variables and ticks the emulator (not while frozen). The
    // first step marks the simulator connected, unless the script's commands
    // before it said otherwise. False
    // once the script has ended; the last command's effect has then been
    // written. Throws std::runtime_error for a `set` of a variable the
    // emulator lacks.
    bool step();

    // Steps in real time, one tick per 1/tick-rate seconds; held up, it goes
    // on late rather than making up the ticks it missed. True when the script
    // ended, false when stopped first.
    bool run(std::stop_token stop = {});

    double elapsed_s() const { return m_elapsed_s; }
    std::int32_t lap() const { return m_lap; }
    double lap_dist_pct() const { return m_pct; }
    std::int32_t incident_count() const { return m_incidents; }
    std::int32_t position() const;

  private:
    struct Waiting {
        enum class Kind { None, Ticks, Frozen, Progress, Forever };
        Kind kind = Kind::None;
        std::int64_t ticks = 0;
        double progress = 0.0; // laps done plus lap fraction to reach
    };

    void apply(const DriveStep& step);
    void set_session(SessionDescription session);
    void advance(double wall_s);
    void write_variables();
    double progress() const { return (m_lap - 1) + m_pct; }
    struct Pedals {
        double speed_factor, throttle, brake, steering;
    };
    Pedals corner_pedals() const;
    std::int64_t ticks_for(double wall_s) const;

    IRacingEmulator& m_emulator;
    DriveScript m_script;
    std::size_t m_next = 0;
    std::function<void(double, const DriveStep&)> m_listener;
    Waiting m_waiting;
    bool m_finished = false;
    bool m_connection_decided = false;
    double m_tick_s;
    double m_elapsed_s = 0.0;

    SessionDescription m_session;
    std::vector<std::int32_t> m_order; // racing cars by position, first is P1
    double m_track_m = 0.0;
    double m_lap_time_s = 90.0;
    double m_wall_lap_s = 90.0;
    std::int32_t m_corners = 0;
    double m_sim_time_s = 0.0;
    std::int32_t m_lap = 1;
    double m_pct = 0.0;
    double m_lap_elapsed_s = 0.0;
    double m_last_lap_s = 0.0;
    double m_best_lap_s = 0.0;
    bool m_lap_invalid = false;
    std::int32_t m_incidents = 0;
    bool m_on_pit_road = false;
    bool m_in_stall = false;
    std::uint32_t m_flags = 0x4; // green
    double m_spin_left_s = 0.0;
    double m_spin_length_s = 0.0;
    double m_offtrack_left_s = 0.0;
    std::map<std::string, double, std::less<>> m_held;
};

} // namespace iracing_emulator
