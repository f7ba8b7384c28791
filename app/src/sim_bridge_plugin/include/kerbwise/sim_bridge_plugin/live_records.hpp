/*
 * Declares plain value structs and, beside each one except LiveData, a constexpr
 * record_description that pairs its members with their JSON keys. The type_identity argument
 * carries no data and only selects the overload, so a description can be had without an object of
 * the type. Records nest: a session holds its track and weather, and the standings hold lists of
 * cars and drivers. LiveData gathers the records of one sample in memory. A member added to a
 * struct needs an entry in its description as well.
 */
#pragma once
// What the page reads from the "sim-bridge" plugin: the records of its
// commands and of its lap-completed event, with the page's camelCase keys.
// Times and gaps are seconds, speeds km/h, temperatures degrees Celsius,
// lengths metres. An absent value is written as null.

#include "base/json/fields.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace kerbwise::sim_bridge_plugin {

using base::json::field;
using base::json::record;

struct LiveSimEntry {
    std::string simulator; // "iracing", "acc", "lmu", …
    // Stays false for a simulator known only by its running process, since iRacing alone is read.
    bool connected = false;
    std::optional<std::string> error; // only when the simulator cannot be read
};

// Members are named by pointer, so renaming one without its entry here stops the build. The key is
// a separate string and can stay as the page knows it.
constexpr auto record_description(std::type_identity<LiveSimEntry>) {
    return record<LiveSimEntry>("LiveSimEntry", field<&LiveSimEntry::simulator>("simulator"),
                                field<&LiveSimEntry::connected>("connected"),
                                field<&LiveSimEntry::error>("error"));
}

struct LiveTrack {
    std::string name;
    float length = 0.0f;
    // Kept although it has no source, so that the page finds the key, with null.
    std::optional<std::int32_t> turns; // the simulator does not say
};

constexpr auto record_description(std::type_identity<LiveTrack>) {
    return record<LiveTrack>("LiveTrack", field<&LiveTrack::name>("name"),
                             field<&LiveTrack::length>("length"), field<&LiveTrack::turns>("turns"));
}

struct LiveWeather {
    // None of these is optional, so a reading of 0 cannot be told from one that was never filled
    // in.
    float ambient_temp = 0.0f;
    float track_temp = 0.0f;
    float humidity = 0.0f;   // percent
    float wind_speed = 0.0f; // m/s
};

constexpr auto record_description(std::type_identity<LiveWeather>) {
    return record<LiveWeather>("LiveWeather", field<&LiveWeather::ambient_temp>("ambientTemp"),
                               field<&LiveWeather::track_temp>("trackTemp"),
                               field<&LiveWeather::humidity>("humidity"),
                               field<&LiveWeather::wind_speed>("windSpeed"));
}

struct LiveSession {
    std::string session_type; // "Race", "Qualify", "Practice", …
    LiveTrack track;
    LiveWeather weather;
    // Optional, so that an unknown time stays apart from 0, when the time has run out.
    std::optional<double> time_remaining;
    // Not the simulator's own 32767 (unlimited_laps in live_mapping.hpp), which a reader would
    // take for a real lap total.
    std::int32_t laps_total = 0; // 0: not lap-limited
    std::int32_t laps_completed = 0;
    // Holds one flag even when several apply at once; flag_text settles which comes first, with
    // checkered and red ahead of the cautions.
    std::string flag; // "green", "yellow", "fullCourseYellow", …; empty when none is shown
    std::int32_t car_count = 0;
};

constexpr auto record_description(std::type_identity<LiveSession>) {
    // Track and weather are records themselves, so their keys come from their own descriptions and
    // they appear as nested objects.
    return record<LiveSession>(
        "LiveSession", field<&LiveSession::session_type>("sessionType"), field<&LiveSession::track>("track"),
        field<&LiveSession::weather>("weather"), field<&LiveSession::time_remaining>("timeRemaining"),
        field<&LiveSession::laps_total>("lapsTotal"), field<&LiveSession::laps_completed>("lapsCompleted"),
        field<&LiveSession::flag>("flag"), field<&LiveSession::car_count>("carCount"));
}

struct LiveTelemetry {
    float speed_kph = 0.0f;
    // The same speed as speed_kph in another unit, so the two have to be set together: 100 km/h is
    // about 62.1 mph.
    float speed_mph = 0.0f;
    float rpm = 0.0f;
    std::int32_t gear = 0; // -1 reverse, 0 neutral
    float throttle = 0.0f;
    float brake = 0.0f;
    // A ratio to the steering lock and not an angle; default_steering_lock_rad serves when the
    // state does not give the car's lock.
    float steering = 0.0f; // -1 full left to 1 full right
    float fuel_liters = 0.0f;
    float fuel_capacity = 0.0f;
    // Left empty by live_telemetry and filled in by the tracker. It stays null until one whole lap
    // without pit road or refuelling has been seen.
    std::optional<float> fuel_per_lap;
    std::int32_t lap = 0;
    float lap_time = 0.0f; // of the lap in progress
    // Also the tracker's. It goes back to null when the lap counter advances and until the new
    // time is known, so the page cannot take the previous lap's time for the new lap's.
    std::optional<float> last_lap_time;
    std::optional<float> best_lap_time;
    std::optional<float> lap_delta_best; // negative: faster
    float track_pct = 0.0f;
    float lap_dist = 0.0f;
    double session_time = 0.0;
    float world_x = 0.0f;
    float world_y = 0.0f;
    float lat_g = 0.0f;
    float lon_g = 0.0f;
    // Narrower than on_pit_road: a car driving along the pit lane sets that one and not this one.
    bool in_pits = false; // in the pit box
    bool on_pit_road = false;
    bool abs_active = false;
    bool tc_active = false;
    bool lap_invalid = false;
};

constexpr auto record_description(std::type_identity<LiveTelemetry>) {
    using T = LiveTelemetry;
    // The entries follow the order of the members, 27 of each, so the two lists can be checked
    // side by side.
    return record<T>(
        "LiveTelemetry", field<&T::speed_kph>("speedKph"), field<&T::speed_mph>("speedMph"),
        field<&T::rpm>("rpm"), field<&T::gear>("gear"), field<&T::throttle>("throttle"),
        field<&T::brake>("brake"), field<&T::steering>("steering"), field<&T::fuel_liters>("fuelLiters"),
        field<&T::fuel_capacity>("fuelCapacity"), field<&T::fuel_per_lap>("fuelPerLap"),
        field<&T::lap>("lap"), field<&T::lap_time>("lapTime"), field<&T::last_lap_time>("lastLapTime"),
        field<&T::best_lap_time>("bestLapTime"), field<&T::lap_delta_best>("lapDeltaBest"),
        field<&T::track_pct>("trackPct"), field<&T::lap_dist>("lapDist"),
        field<&T::session_time>("sessionTime"), field<&T::world_x>("worldX"), field<&T::world_y>("worldY"),
        field<&T::lat_g>("latG"), field<&T::lon_g>("lonG"), field<&T::in_pits>("inPits"),
        field<&T::on_pit_road>("onPitRoad"), field<&T::abs_active>("absActive"),
        field<&T::tc_active>("tcActive"), field<&T::lap_invalid>("lapInvalid"));
}

// Sides as seen from the car, not inner and outer: the inner edge is the right one on a left-hand
// wheel and the left one on a right-hand wheel.
struct TireTemps {
    float left = 0.0f;
    float middle = 0.0f;
    float right = 0.0f;
};

constexpr auto record_description(std::type_identity<TireTemps>) {
    return record<TireTemps>("TireTemps", field<&TireTemps::left>("left"),
                             field<&TireTemps::middle>("middle"), field<&TireTemps::right>("right"));
}

struct Tires {
    TireTemps lf;
    TireTemps rf;
    TireTemps lr;
    TireTemps rr;
};

constexpr auto record_description(std::type_identity<Tires>) {
    return record<Tires>("Tires", field<&Tires::lf>("lf"), field<&Tires::rf>("rf"), field<&Tires::lr>("lr"),
                         field<&Tires::rr>("rr"));
}

// What get_extended_telemetry adds to LiveTelemetry, in the same object.
struct ExtendedTelemetryPart {
    float clutch = 0.0f; // pedal: 0 released, 1 pressed
    float rpm_max = 0.0f;
    float track_length = 0.0f;
    std::optional<float> water_temp;
    std::optional<float> oil_temp;
    // Present or absent as a whole. The temperatures inside are plain floats, so a single missing
    // wheel cannot be expressed.
    std::optional<Tires> tires;                // carcass temperatures
    // Free JSON, because there is no reading to give it a shape.
    std::optional<nlohmann::json> brake_temps; // the simulator publishes none
};

constexpr auto record_description(std::type_identity<ExtendedTelemetryPart>) {
    using T = ExtendedTelemetryPart;
    // These keys share one object with those of LiveTelemetry, so none may repeat a key used
    // there; at present none does.
    return record<T>("ExtendedLiveTelemetry", field<&T::clutch>("clutch"), field<&T::rpm_max>("rpmMax"),
                     field<&T::track_length>("trackLength"), field<&T::water_temp>("waterTemp"),
                     field<&T::oil_temp>("oilTemp"), field<&T::tires>("tires"),
                     field<&T::brake_temps>("brakeTemps"));
}

struct LiveStanding {
    std::int32_t car_idx = 0;
    std::int32_t position = 0; // from 1; 0 or less: none yet
    std::int32_t position_in_class = 0;
    std::int32_t lap = 0;
    std::int32_t laps_completed = 0;
    std::optional<float> last_lap_time;
    std::optional<float> best_lap_time;
    std::optional<double> gap_to_leader;
    // Both intervals count away from this car, so neither is negative. With cars 10.0, 12.5 and
    // 13.0 s behind the leader, the middle one has 2.5 ahead and 0.5 behind.
    std::optional<double> gap_ahead;  // interval to the car in front, at least 0
    std::optional<double> gap_behind; // interval to the car behind, at least 0
    bool in_pits = false;
    float track_pct = 0.0f;
    // Not set by live_standings; the tracker fills it in. Another car shows 0 until CarSpeeds has
    // measured it over at least half a second: 25 m in 0.5 s is 50 m/s, or 180 km/h.
    float speed = 0.0f;
};

constexpr auto record_description(std::type_identity<LiveStanding>) {
    using T = LiveStanding;
    return record<T>("LiveStanding", field<&T::car_idx>("carIdx"), field<&T::position>("position"),
                     field<&T::position_in_class>("positionInClass"), field<&T::lap>("lap"),
                     field<&T::laps_completed>("lapsCompleted"), field<&T::last_lap_time>("lastLapTime"),
                     field<&T::best_lap_time>("bestLapTime"), field<&T::gap_to_leader>("gapToLeader"),
                     field<&T::gap_ahead>("gapAhead"), field<&T::gap_behind>("gapBehind"),
                     field<&T::in_pits>("inPits"), field<&T::track_pct>("trackPct"),
                     field<&T::speed>("speed"));
}

struct LiveCar {
    std::optional<std::int32_t> id;
    std::string name;
    // Written under the key "class", which is a C++ keyword and cannot name a member.
    std::string car_class;
    std::string number;
    bool is_pace_car = false; // pace cars are not listed
};

constexpr auto record_description(std::type_identity<LiveCar>) {
    return record<LiveCar>("LiveCar", field<&LiveCar::id>("id"), field<&LiveCar::name>("name"),
                           field<&LiveCar::car_class>("class"), field<&LiveCar::number>("number"),
                           field<&LiveCar::is_pace_car>("isPaceCar"));
}

struct LiveLicense {
    std::int32_t incidents = 0;
    std::int32_t incidents_max = 0; // 0: no limit
    std::int32_t skill_rating = 0;
    // Comes from the same text as level: "A 3.45" gives the letter A and 3.45. It is null when the
    // number cannot be read, so that this does not pass for a rating of 0.
    std::optional<float> safety_rating;
    std::string level; // the licence letter
};

constexpr auto record_description(std::type_identity<LiveLicense>) {
    return record<LiveLicense>(
        "LiveLicense", field<&LiveLicense::incidents>("incidents"),
        field<&LiveLicense::incidents_max>("incidentsMax"), field<&LiveLicense::skill_rating>("skillRating"),
        field<&LiveLicense::safety_rating>("safetyRating"), field<&LiveLicense::level>("level"));
}

struct LiveDriver {
    // The link to LiveStanding::car_idx, which identifies the same car in the other list.
    std::int32_t car_idx = 0;
    std::string id;
    std::string name;
    std::optional<std::string> team;
    bool is_player = false;
    bool is_spectator = false;
    LiveCar car;
    LiveLicense license;
};

constexpr auto record_description(std::type_identity<LiveDriver>) {
    using T = LiveDriver;
    return record<T>("LiveDriver", field<&T::car_idx>("carIdx"), field<&T::id>("id"), field<&T::name>("name"),
                     field<&T::team>("team"), field<&T::is_player>("isPlayer"),
                     field<&T::is_spectator>("isSpectator"), field<&T::car>("car"),
                     field<&T::license>("license"));
}

struct LiveStandings {
    std::optional<std::int32_t> player_idx;
    // The two lists are ordered differently, so a standing and its driver have to be matched by
    // car_idx and not by their place in the list.
    std::vector<LiveStanding> standings; // by position
    std::vector<LiveDriver> drivers;     // in the session's order
};

constexpr auto record_description(std::type_identity<LiveStandings>) {
    return record<LiveStandings>("LiveStandings", field<&LiveStandings::player_idx>("playerIdx"),
                                 field<&LiveStandings::standings>("standings"),
                                 field<&LiveStandings::drivers>("drivers"));
}

struct LiveExtras {
    // Has a default because samples come from iRacing alone; the text is the one LiveSimEntry uses
    // for it.
    std::string sim = "iracing";
    std::optional<std::int64_t> subsession_id;
};

constexpr auto record_description(std::type_identity<LiveExtras>) {
    return record<LiveExtras>("LiveExtras", field<&LiveExtras::sim>("sim"),
                              field<&LiveExtras::subsession_id>("subsessionId"));
}

// The payload of "sim-bridge://lap-completed".
struct LapCompleted {
    // The lap that has ended, not the one the counter shows by then: when the counter goes from 7
    // to 8, this is 7.
    std::int32_t lap_number = 0; // the lap its samples carried
    // Not optional, because a lap the simulator did not time is not announced.
    float lap_time = 0.0f;       // exactly what get_telemetry then reports as lastLapTime
    // All sectors or none. The entries carry no sector number, so a list with one left out would
    // shift those after it. Two sector starts give three times.
    std::vector<double> sectors; // empty when not every sector was seen
};

constexpr auto record_description(std::type_identity<LapCompleted>) {
    return record<LapCompleted>("LapCompleted", field<&LapCompleted::lap_number>("lapNumber"),
                                field<&LapCompleted::lap_time>("lapTime"),
                                field<&LapCompleted::sectors>("sectors"));
}

// Everything one sample of the simulator gives the commands.
struct LiveData {
    // All parts describe the same state. The service hands them out behind one pointer to const,
    // so a reader that takes several parts from one pointer sees them agree even when a newer
    // sample arrives meanwhile.
    LiveSession session;
    LiveTelemetry telemetry;
    ExtendedTelemetryPart extended;
    LiveStandings standings;
    LiveExtras extras;
};

} // namespace kerbwise::sim_bridge_plugin
