#pragma once
// Turns the stream of telemetry snapshots of the player's car, and the
// player's standing, into activities: incidents, position changes, pit
// entries and exits, completed, personal-best and invalid laps, yellow and
// green flags, and spins. Each pass compares the new snapshot with the one
// before and a few counters; the first pass after a reset only records them.
//
// The detector does no input or output, takes no locks and never fails; its
// owner serialises the calls. Waits are measured on the snapshots' own
// `timestamp_ms`, so whoever builds the snapshots is the detector's clock.

#include "activity_store/detector/detected_activity.hpp"
#include "activity_store/detector/detector_snapshot.hpp"
#include "activity_store/models/activity_source.hpp"
#include "activity_store/models/race_activity_record.hpp"
#include "activity_store/models/race_session.hpp"
#include "base/time.hpp"
#include "sim_bridge/sim_session_info.hpp"
#include "sim_bridge/sim_standings.hpp"
#include "sim_bridge/sim_telemetry.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace activity_store::detector {

// Minimum time between two incident activities; a rise of the count meanwhile
// is reported, whole, by the first pass after it.
inline constexpr std::uint64_t incident_cooldown_ms = 2000;
// A spin is the car rotating against its direction of travel: it turns
// (yaw rate above spin_min_yaw_rate) while its sideslip, the angle between
// where it faces and where it travels, is beyond spin_sideslip_deg at more
// than spin_min_speed_kmh. Cornering, however hard, keeps the sideslip to a
// few degrees. One spin is one activity: the car slides on, may turn more
// than once, and a new spin counts only after it has been out of such a
// slide for spin_cooldown_ms.
inline constexpr float spin_min_speed_kmh = 30.0f;
inline constexpr float spin_sideslip_deg = 60.0f;
inline constexpr float spin_min_yaw_rate = 0.5f; // rad/s
inline constexpr std::uint64_t spin_cooldown_ms = 2000;

class ActivityDetector {
  public:
    // Every record it makes carries `source`.
    explicit ActivityDetector(ActivitySource source) : m_source(source) {}

    // Starts watching `session`: the next pass records the baseline again.
    // The incident cooldown keeps running across a reset.
    void reset(RaceSession session);

    // The activities of this pass in rule order (incident, position, pit, lap,
    // flag, spin), at most one per rule. `session_info` is not consulted;
    // `standings` null means none were read this pass, and the position rule
    // then compares the next standing with the last one it saw.
    std::vector<DetectedActivity> process(const sim_bridge::SimTelemetry& telemetry,
                                          const sim_bridge::SimSessionInfo* session_info,
                                          const sim_bridge::SimStandings* standings);

    // The record to store under `session_id`, with the content-derived id
    // (activity_id.hpp). `recorded_at_ms` is the record's wall-clock timestamp.
    RaceActivityRecord to_record(DetectedActivity activity, std::string_view session_id,
                                 std::int64_t recorded_at_ms = base::time::unix_millis()) const;

    ActivitySource source() const { return m_source; }
    const std::optional<RaceSession>& session() const { return m_session; }

  private:
    std::optional<DetectedActivity> incident_rule(const DetectorSnapshot& cur);
    std::optional<DetectedActivity> position_rule(const DetectorSnapshot& cur);
    std::optional<DetectedActivity> pit_rule(const DetectorSnapshot& cur);
    std::optional<DetectedActivity> lap_rule(const DetectorSnapshot& cur,
                                             std::optional<double> last_lap_time);
    std::optional<DetectedActivity> flag_rule(const DetectorSnapshot& cur) const;
    std::optional<DetectedActivity> spin_rule(const DetectorSnapshot& cur);

    ActivitySource m_source;
    std::optional<RaceSession> m_session;
    std::optional<DetectorSnapshot> m_previous;
    std::optional<double> m_best_lap_time;
    std::optional<std::int32_t> m_last_position;
    std::int32_t m_incident_baseline = 0;
    std::int32_t m_last_incident_count = 0;
    std::uint64_t m_last_incident_ms = 0;
    std::int32_t m_last_lap_seen = 0;
    bool m_in_pits = false;
    std::optional<std::uint64_t> m_last_slide_ms; // the last pass seen in a spin's slide
};

} // namespace activity_store::detector
