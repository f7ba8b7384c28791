#pragma once
// One instant of the player's car during a recording: eighteen readings packed
// into small fixed-width fields (37 bytes in the binary record). Every field
// is required, in JSON as in the binary form.

#include "base/json/error.hpp"
#include "base/json/fields.hpp"

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

namespace activity_store {

// The bits of TelemetrySample::flags.
namespace sample_flags {
inline constexpr std::uint8_t on_track = 1;
inline constexpr std::uint8_t in_pits = 2;
inline constexpr std::uint8_t yellow_flag = 4;
inline constexpr std::uint8_t abs_active = 8;
inline constexpr std::uint8_t tc_active = 16;
inline constexpr std::uint8_t drs_active = 32;
inline constexpr std::uint8_t pit_limiter = 64;
inline constexpr std::uint8_t lap_invalid = 128;
} // namespace sample_flags

struct TelemetrySample {
    float session_time = 0; // seconds of the simulator's session clock
    float track_pct = 0;    // fraction of the lap, 0 to 1 (not range-checked)
    std::uint16_t lap = 0;
    std::uint32_t replay_frame = 0; // 0 when the simulator gives none
    std::uint8_t throttle = 0;      // 0 released, 255 fully pressed
    std::uint8_t brake = 0;
    std::uint8_t clutch = 0;
    std::int8_t steering = 0; // -127 (left) to 127
    std::int8_t gear = 0;     // -1 reverse, 0 neutral
    std::uint16_t speed_kmh = 0;
    std::uint16_t rpm = 0;
    std::uint16_t fuel_dl = 0; // decilitres
    float world_x = 0;
    float world_y = 0;
    std::int8_t lat_g = 0; // tenths of g
    std::int8_t lon_g = 0;
    std::uint8_t tire_temp_avg = 0; // degrees Celsius above 50
    std::uint8_t flags = 0;         // sample_flags

    // Reads one parsed value: an object of the eighteen keys or an array of
    // the eighteen values.
    static base::json::Expected<TelemetrySample> deserialize(const nlohmann::json& value);

    bool operator==(const TelemetrySample&) const = default;
};

constexpr auto record_description(std::type_identity<TelemetrySample>) {
    using base::json::field;
    using S = TelemetrySample;
    return base::json::record<S>(
        "TelemetrySample", field<&S::session_time>("sessionTime"), field<&S::track_pct>("trackPct"),
        field<&S::lap>("lap"), field<&S::replay_frame>("replayFrame"), field<&S::throttle>("throttle"),
        field<&S::brake>("brake"), field<&S::clutch>("clutch"), field<&S::steering>("steering"),
        field<&S::gear>("gear"), field<&S::speed_kmh>("speedKmh"), field<&S::rpm>("rpm"),
        field<&S::fuel_dl>("fuelDl"), field<&S::world_x>("worldX"), field<&S::world_y>("worldY"),
        field<&S::lat_g>("latG"), field<&S::lon_g>("lonG"), field<&S::tire_temp_avg>("tireTempAvg"),
        field<&S::flags>("flags"));
}

// The JSON list of samples: compact objects, 32-bit floats in their own
// shortest form, non-finite floats as null.
std::string serialize_telemetry_samples(const std::vector<TelemetrySample>& samples);

} // namespace activity_store
