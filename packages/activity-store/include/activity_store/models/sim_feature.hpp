/*
 * Links each feature to its text id purely by position: an enumerator's value is its index in
 * sim_feature_ids, and all_sim_features turns the indices 0 to 19 back into enumerators. The enum,
 * the count and the id table therefore have to change together.
 */
#pragma once
// The twenty simulator capabilities, in their fixed order.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

namespace activity_store {

enum class SimFeature : std::uint8_t {
    ReplayFrameSeek,
    SectorTiming,
    TelemetryApi,
    OpponentData,
    IncidentTracking,
    FuelData,
    TireData,
    WeatherData,
    OfficialResults,
    DriverRatings,
    PitStrategy,
    FlagState,
    SetupData,
    SessionType,
    TrackMap,
    DeltaTiming,
    BrakeBias,
    ElectronicsData,
    MultiClass,
    DriverSwap,
};

inline constexpr std::size_t sim_feature_count = 20;

// SectorTiming has the value 1 and so takes the second entry, "sector_timing". Too many entries
// fail to compile, but too few compile and leave empty ids at the end.
inline constexpr std::array<std::string_view, sim_feature_count> sim_feature_ids = {
    "replay_frame_seek", "sector_timing", "telemetry_api",    "opponent_data",    "incident_tracking",
    "fuel_data",         "tire_data",     "weather_data",     "official_results", "driver_ratings",
    "pit_strategy",      "flag_state",    "setup_data",       "session_type",     "track_map",
    "delta_timing",      "brake_bias",    "electronics_data", "multi_class",      "driver_swap",
};

constexpr std::span<const std::string_view> enum_ids(std::type_identity<SimFeature>) {
    return sim_feature_ids;
}

// Every feature, in declaration order.
constexpr std::array<SimFeature, sim_feature_count> all_sim_features() {
    std::array<SimFeature, sim_feature_count> all{};
    for (std::size_t i = 0; i < sim_feature_count; ++i)
        all[i] = static_cast<SimFeature>(i);
    return all;
}

} // namespace activity_store
