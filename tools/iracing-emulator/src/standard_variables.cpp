/*
 * Describes the variables an emulated simulator offers, as one table of name, type, entry count,
 * unit and description. ScriptedDrive finds variables by these names, so a name spelled
 * differently here and there is not filled by the drive. Single values have one entry; the CarIdx
 * arrays have car_slots entries and are indexed by car index, not by place in the race, which
 * means that a session's car indices have to stay below 64. Slots of cars that are not in the
 * running order are left alone by the drive.
 */
#include "iracing_emulator/emulator.hpp"

namespace iracing_emulator {

// The simulator has room for 64 cars in its per-car arrays.
inline constexpr std::int32_t car_slots = 64;

// Builds a new vector on each call, so a caller can add or drop entries for one emulator without
// changing the list for others. A variable added here gets a value only if ScriptedDrive writes it
// or a script's Set command holds it, and Set refuses names the emulator does not have. The unit
// is a label and scales nothing: the drive writes variables marked "%" as fractions from 0 to 1,
// so a quarter of a lap is a LapDistPct of 0.25 and full throttle is 1.0.
std::vector<VarSpec> standard_variables() {
    using enum VarType;
    return {
        {"SessionTime", Double, 1, "s", "Seconds since session start"},
        {"SessionNum", Int, 1, "", "Session number"},
        {"SessionFlags", BitField, 1, "irsdk_Flags", "Session flags"},
        {"SessionTimeRemain", Double, 1, "s", "Seconds left till session ends"},
        {"SessionLapsTotal", Int, 1, "", "Total number of laps in session"},
        {"SessionLapsRemainEx", Int, 1, "", "New improved laps left till session ends"},
        {"ReplayFrameNum", Int, 1, "", "Integer replay frame number (60 per second)"},
        {"ReplayFrameNumEnd", Int, 1, "", "Integer replay frame number from end of tape"},
        {"ReplayPlaySpeed", Int, 1, "", "Replay playback speed"},
        {"CamGroupNumber", Int, 1, "", "Active camera group number"},
        {"CamCarIdx", Int, 1, "", "Active camera's focus car index"},
        {"PlayerCarIdx", Int, 1, "", "Players carIdx"},
        {"PlayerCarMyIncidentCount", Int, 1, "", "Incident count for this session for you"},
        {"PlayerCarInPitStall", Bool, 1, "", "Players car is in its pit stall"},
        {"PlayerTrackSurface", Int, 1, "irsdk_TrkLoc", "Players car track surface type"},
        {"OnPitRoad", Bool, 1, "", "Is the player car on pit road between the cones"},
        {"Speed", Float, 1, "m/s", "GPS vehicle speed"},
        {"RPM", Float, 1, "revs/min", "Engine rpm"},
        {"Gear", Int, 1, "", "-1=reverse  0=neutral  1..n=current gear"},
        {"Throttle", Float, 1, "%", "0=off throttle to 1=full throttle"},
        {"Brake", Float, 1, "%", "0=brake released to 1=max pedal force"},
        {"Clutch", Float, 1, "%", "0=disengaged to 1=fully engaged"},
        {"SteeringWheelAngle", Float, 1, "rad", "Steering wheel angle"},
        {"FuelLevel", Float, 1, "l", "Liters of fuel remaining"},
        {"LatAccel", Float, 1, "m/s^2", "Lateral acceleration (including gravity)"},
        {"YawNorth", Float, 1, "rad", "Yaw orientation relative to north"},
        {"CarLeftRight", Int, 1, "irsdk_CarLeftRight", "Notify if car is to the left or right of driver"},
        {"Lap", Int, 1, "", "Laps started count"},
        {"LapDistPct", Float, 1, "%", "Percentage distance around lap"},
        {"LapCurrentLapTime", Float, 1, "s", "Estimate of players current lap time"},
        {"LapBestLapTime", Float, 1, "s", "Players best lap time"},
        {"LapLastLapTime", Float, 1, "s", "Players last lap time"},
        {"LapDeltaToSessionBestLap", Float, 1, "s", "Delta time for session best lap"},
        {"LapDeltaToSessionOptimalLap", Float, 1, "s", "Delta time for session optimal lap"},
        {"AirDensity", Float, 1, "kg/m^3", "Density of air at start/finish line"},
        {"AirTemp", Float, 1, "C", "Temperature of air at start/finish line"},
        {"TrackTempCrew", Float, 1, "C", "Temperature of track measured by crew around track"},
        {"WindVel", Float, 1, "m/s", "Wind velocity at start/finish line"},
        {"WindDir", Float, 1, "rad", "Wind direction at start/finish line"},
        {"RelativeHumidity", Float, 1, "%", "Relative Humidity"},
        {"AirPressure", Float, 1, "Pa", "Pressure of air at start/finish line"},
        {"FogLevel", Float, 1, "%", "Fog level"},
        {"Precipitation", Float, 1, "%", "Precipitation at start/finish line"},
        {"TrackWetness", Int, 1, "irsdk_TrackWetness", "How wet is the average track surface"},
        {"CarIdxPosition", Int, car_slots, "", "Cars position in race by car index"},
        {"CarIdxClassPosition", Int, car_slots, "", "Cars class position in race by car index"},
        {"CarIdxLap", Int, car_slots, "", "Laps started by car index"},
        {"CarIdxLapCompleted", Int, car_slots, "", "Laps completed by car index"},
        {"CarIdxLapDistPct", Float, car_slots, "%", "Percentage distance around lap by car index"},
        {"CarIdxTrackSurface", Int, car_slots, "irsdk_TrkLoc", "Track surface type by car index"},
        {"CarIdxOnPitRoad", Bool, car_slots, "", "On pit road between the cones by car index"},
        {"CarIdxLastLapTime", Float, car_slots, "s", "Cars last lap time"},
        {"CarIdxBestLapTime", Float, car_slots, "s", "Cars best lap time"},
        {"CarIdxEstTime", Float, car_slots, "s", "Estimated time to reach current location on track"},
    };
}

} // namespace iracing_emulator
