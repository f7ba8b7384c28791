#pragma once
// The session information the emulator writes, described as values and
// turned into the simulator's YAML text.

#include <cstdint>
#include <string>
#include <vector>

namespace iracing_emulator {

struct DriverDescription {
    std::int32_t car_idx = 0;
    std::string user_name;
    std::string abbrev_name;
    std::string initials;
    std::string team_name;
    std::string car_number;
    std::string car_path = "mx5 mx52016";
    std::string car_screen_name = "Mazda MX-5 Cup";
    std::string car_screen_name_short = "MX-5 Cup";
    std::string car_class_short_name = "MX5 Cup";
    std::int32_t car_class_id = 74;
    std::string car_class_color = "0xffda59";
    std::int32_t irating = 1500;
    std::string lic_string = "B 3.20";
    std::string lic_color = "0x00c702";
    bool is_spectator = false;
    bool is_pace_car = false;
    std::int32_t car_id = 67;
    std::int32_t incidents = 0; // CurDriverIncidentCount
};

struct SessionDescription {
    std::string track_display_name = "Spa-Francorchamps";
    std::string track_config = "Grand Prix Pits";
    std::string track_length = "6.93 km"; // as written, unit included
    std::int32_t track_id = 163;
    std::int64_t subsession_id = 71234567;
    std::string track_city = "Stavelot";
    std::string track_country = "Belgium";
    std::string incident_limit = "17"; // as written: "unlimited" is valid too
    std::string event_type = "Race";
    bool team_racing = false;
    std::vector<std::string> session_names = {"RACE"}; // each one's SessionType follows from its name
    std::int32_t sectors = 3;
    std::int32_t player_car_idx = 1;
    std::string driver_setup_name = "baseline.sto";
    float redline_rpm = 7500.0f;
    float fuel_capacity_l = 45.0f;
    std::vector<DriverDescription> drivers;

    // A pace car at index 0 and `cars` racing cars at 1 to `cars`, the player
    // at `player`.
    static SessionDescription with_field(std::int32_t cars, std::int32_t player = 1);
};

// The text in the simulator's own shape: its sections in its order, each
// ending with a blank line (the last one before "..."), the player's car's
// redline and fuel capacity directly under DriverInfo, the pace car marked
// by CarIsPaceCar and PaceCarIdx. Free-text values (names) are written as
// the simulator writes them, without any quoting; the other texts are quoted
// where YAML would read them otherwise.
std::string session_yaml(const SessionDescription& session);

} // namespace iracing_emulator
