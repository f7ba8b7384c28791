/*
 * Copies the values the detector's rules compare from one telemetry reading and the optional
 * standings into a snapshot that can be kept until the next pass. Values are taken over unchecked,
 * so range and NaN tests belong to the rules.
 */
#include "activity_store/detector/detector_snapshot.hpp"

namespace activity_store::detector {

DetectorSnapshot DetectorSnapshot::take(const sim_bridge::SimTelemetry& telemetry,
                                        const sim_bridge::SimStandings* standings) {
    DetectorSnapshot snapshot;
    // Without standings or a player entry the position stays unset, and position_rule skips the
    // pass.
    if (standings)
        if (const auto* player = standings->player_entry())
            snapshot.position = player->position;
    snapshot.timestamp_ms = telemetry.timestamp_ms;
    snapshot.session_time = telemetry.session_time;
    snapshot.lap = telemetry.lap;
    snapshot.lap_dist_pct = telemetry.lap_dist_pct;
    snapshot.speed_kmh = telemetry.speed_kmh;
    snapshot.lat_g = telemetry.lat_g;
    snapshot.yaw_rate = telemetry.yaw_rate;
    snapshot.velocity_x = telemetry.velocity_x;
    snapshot.velocity_y = telemetry.velocity_y;
    snapshot.incident_count = telemetry.incident_count;
    snapshot.in_pits = telemetry.in_pits;
    snapshot.yellow = telemetry.yellow;
    snapshot.lap_invalid = telemetry.lap_invalid;
    return snapshot;
}

} // namespace activity_store::detector
