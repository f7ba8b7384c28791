#pragma once
// Every car of the session, its driver and its running order, as the bridge
// hands them to the activity detector.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sim_bridge {

struct SimDriverEntry {
    std::int32_t car_idx = 0;
    std::string id; // car_idx as decimal text
    std::string user_name;
    std::string car_number;
    std::string car_name;
    std::string class_name;
    std::string class_color; // "#rrggbb" as the simulator wrote the digits
    std::optional<std::string> team_name;
    std::string lic_string;
    std::string lic_color;
    std::int32_t irating = 0;
    bool is_player = false;
    bool is_spectator = false;
};

struct SimStandingEntry {
    std::int32_t car_idx = 0;
    std::string id;
    std::int32_t position = 0;
    std::int32_t class_position = 0;
    std::int32_t lap = 0;
    std::int32_t laps_completed = 0;
    float lap_dist_pct = 0.0f;
    std::optional<double> last_lap_time;
    std::optional<double> best_lap_time;
    bool on_pit_road = false;
    bool in_world = false;
    std::optional<double> est_time;
    std::optional<double> gap_to_leader; // seconds
    std::optional<double> gap_ahead;
    std::optional<double> gap_behind;
};

struct SimStandings {
    std::vector<SimDriverEntry> drivers;        // session-information order, pace cars left out
    std::vector<SimStandingEntry> entries;      // sorted by position
    std::optional<std::int32_t> player_car_idx; // nothing only in the empty result
    std::uint64_t timestamp_ms = 0;

    // The first entry of the player's car, or null.
    const SimStandingEntry* player_entry() const {
        if (!player_car_idx)
            return nullptr;
        for (const auto& entry : entries)
            if (entry.car_idx == *player_car_idx)
                return &entry;
        return nullptr;
    }
};

} // namespace sim_bridge
