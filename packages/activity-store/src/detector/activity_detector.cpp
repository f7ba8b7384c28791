#include "activity_store/detector/activity_detector.hpp"

#include "activity_store/detector/activity_id.hpp"
#include "activity_store/detector/lap_time_text.hpp"
#include "base/json/write.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <numbers>
#include <utility>

namespace activity_store::detector {
namespace {

DetectedActivity make_activity(std::string type, ActivityCategory category, std::uint8_t importance,
                               std::string description, nlohmann::json data, const DetectorSnapshot& cur,
                               std::int32_t lap) {
    return DetectedActivity{
        std::move(type), std::move(description), std::move(data), cur.session_time, lap, importance,
        category};
}

// The simulator reports "no time" as 0 or -1; such a value, or one that is
// not a number at all, is no lap time and must never become the best, which
// no real lap could then beat.
bool is_lap_time(double seconds) {
    return std::isfinite(seconds) && seconds > 0.0;
}

} // namespace

void ActivityDetector::reset(RaceSession session) {
    m_session = std::move(session);
    m_previous.reset();
    m_best_lap_time.reset();
    m_last_position.reset();
    m_incident_baseline = 0;
    m_last_incident_count = 0;
    m_last_lap_seen = 0;
    m_in_pits = false;
    m_last_slide_ms.reset();
}

std::vector<DetectedActivity> ActivityDetector::process(const sim_bridge::SimTelemetry& telemetry,
                                                        const sim_bridge::SimSessionInfo* /*session_info*/,
                                                        const sim_bridge::SimStandings* standings) {
    DetectorSnapshot cur = DetectorSnapshot::take(telemetry, standings);
    std::vector<DetectedActivity> found;
    if (!m_previous) {
        m_incident_baseline = cur.incident_count;
        m_last_incident_count = cur.incident_count;
        m_previous = cur;
        return found;
    }
    auto keep = [&](std::optional<DetectedActivity> made) {
        if (made)
            found.push_back(std::move(*made));
    };
    keep(incident_rule(cur));
    keep(position_rule(cur));
    keep(pit_rule(cur));
    keep(lap_rule(cur, telemetry.last_lap_time));
    keep(flag_rule(cur));
    keep(spin_rule(cur));
    m_previous = cur;
    return found;
}

// The count is compared with the count at the last incident activity, not
// with the previous pass, so a rise during the cooldown, or one that lasted a
// single simulator tick between two passes, still counts.
std::optional<DetectedActivity> ActivityDetector::incident_rule(const DetectorSnapshot& cur) {
    bool cooled_down = cur.timestamp_ms >= m_last_incident_ms &&
                       cur.timestamp_ms - m_last_incident_ms >= incident_cooldown_ms;
    // 64 bits: the counts come from the simulator's memory and may be anything.
    std::int64_t delta = std::int64_t{cur.incident_count} - m_last_incident_count;
    if (!cooled_down || delta <= 0)
        return std::nullopt;
    m_last_incident_count = cur.incident_count;
    m_last_incident_ms = cur.timestamp_ms;
    std::int64_t total = std::int64_t{cur.incident_count} - m_incident_baseline;
    auto [type, importance] = delta == 1   ? std::pair{"minor_incident", 0}
                              : delta == 2 ? std::pair{"contact", 1}
                                           : std::pair{"major_incident", 2};
    return make_activity(type, ActivityCategory::Incident, static_cast<std::uint8_t>(importance),
                         fmt::format("+{}x incident (total: {}x)", delta, total),
                         {{"incidentDelta", delta},
                          {"totalIncidents", total},
                          {"trackPct", cur.lap_dist_pct},
                          {"speedKph", cur.speed_kmh}},
                         cur, cur.lap);
}

std::optional<DetectedActivity> ActivityDetector::position_rule(const DetectorSnapshot& cur) {
    if (!cur.position)
        return std::nullopt;
    std::optional<std::int32_t> old = m_previous->position ? m_previous->position : m_last_position;
    if (!old)
        return std::nullopt;
    m_last_position = cur.position;
    if (*old == *cur.position)
        return std::nullopt;
    std::int64_t gained = std::int64_t{*old} - *cur.position;
    bool overtake = gained > 0;
    return make_activity(overtake ? "overtake" : "passed", ActivityCategory::Position, overtake ? 1 : 0,
                         fmt::format("P{} \u2192 P{}", *old, *cur.position),
                         {{"previousPosition", *old},
                          {"newPosition", *cur.position},
                          {"positionDelta", gained},
                          {"trackPct", cur.lap_dist_pct}},
                         cur, cur.lap);
}

std::optional<DetectedActivity> ActivityDetector::pit_rule(const DetectorSnapshot& cur) {
    bool was_in_pits = std::exchange(m_in_pits, cur.in_pits);
    if (was_in_pits == cur.in_pits)
        return std::nullopt;
    bool entered = cur.in_pits;
    return make_activity(entered ? "pit_entry" : "pit_exit", ActivityCategory::Pit, 1,
                         entered ? fmt::format("Entered pits on lap {}", cur.lap)
                                 : fmt::format("Exited pits on lap {}", cur.lap),
                         {{"lap", cur.lap}, {"sessionTime", cur.session_time}}, cur, cur.lap);
}

// Judged on the first snapshot of the new lap, whose last lap time is the
// completed lap's. A lap number that jumps reports the lap just before the
// new one; one that falls back reports nothing until it passes the highest
// seen.
std::optional<DetectedActivity> ActivityDetector::lap_rule(const DetectorSnapshot& cur,
                                                           std::optional<double> last_lap_time) {
    if (cur.lap < 2 || cur.lap <= m_last_lap_seen)
        return std::nullopt;
    m_last_lap_seen = cur.lap;
    if (!last_lap_time || !is_lap_time(*last_lap_time))
        return std::nullopt;
    double t = *last_lap_time;
    bool personal_best = !m_best_lap_time || *m_best_lap_time > t;
    std::string type = "lap_completed";
    std::uint8_t importance = 0;
    if (cur.lap_invalid) {
        type = "lap_invalid";
    } else if (personal_best) {
        m_best_lap_time = t;
        type = "lap_pb";
        importance = 2;
    }
    std::int32_t completed = cur.lap - 1;
    std::string time_text = format_lap_time(t);
    nlohmann::json best = m_best_lap_time ? nlohmann::json(*m_best_lap_time) : nlohmann::json(nullptr);
    return make_activity(std::move(type), ActivityCategory::Lap, importance,
                         fmt::format("Lap {} - {}", completed, time_text),
                         {{"lapNumber", completed},
                          {"lapTime", t},
                          {"lapTimeFormatted", time_text},
                          {"isPersonalBest", personal_best},
                          {"isInvalid", cur.lap_invalid},
                          {"bestLapTime", std::move(best)}},
                         cur, completed);
}

std::optional<DetectedActivity> ActivityDetector::flag_rule(const DetectorSnapshot& cur) const {
    if (m_previous->yellow == cur.yellow)
        return std::nullopt;
    if (cur.yellow)
        return make_activity("yellow_flag", ActivityCategory::Flag, 2, "Yellow flag displayed",
                             nlohmann::json::object(), cur, cur.lap);
    return make_activity("green_flag", ActivityCategory::Flag, 1, "Track clear, green flag",
                         nlohmann::json::object(), cur, cur.lap);
}

// Without the velocities there is no judging a slide: no spin. Comparisons
// are strict and false for NaN, so values that are not numbers make none.
std::optional<DetectedActivity> ActivityDetector::spin_rule(const DetectorSnapshot& cur) {
    if (!cur.velocity_x || !cur.velocity_y)
        return std::nullopt;
    double forward = *cur.velocity_x, sideways = *cur.velocity_y;
    double ground_kmh = std::hypot(forward, sideways) * 3.6;
    double sideslip_deg = std::atan2(std::fabs(sideways), forward) * 180.0 / std::numbers::pi;
    bool sliding = ground_kmh > spin_min_speed_kmh && sideslip_deg > spin_sideslip_deg;
    if (!sliding)
        return std::nullopt;
    bool turning = cur.yaw_rate && std::fabs(*cur.yaw_rate) > spin_min_yaw_rate;
    bool after_calm = !m_last_slide_ms || cur.timestamp_ms < *m_last_slide_ms ||
                      cur.timestamp_ms - *m_last_slide_ms >= spin_cooldown_ms;
    // A slide without rotation (a car shoved sideways) starts no spin, but
    // one that goes on keeps the spin it belongs to from counting twice.
    if (turning || !after_calm)
        m_last_slide_ms = cur.timestamp_ms;
    if (!turning || !after_calm)
        return std::nullopt;
    float percent = cur.lap_dist_pct * 100.0f;
    return make_activity(
        "spin", ActivityCategory::Incident, 1, fmt::format("Spin detected at {:.0f}% track", percent),
        {{"trackPct", cur.lap_dist_pct}, {"speedKph", cur.speed_kmh}, {"latG", cur.lat_g}}, cur, cur.lap);
}

RaceActivityRecord ActivityDetector::to_record(DetectedActivity activity, std::string_view session_id,
                                               std::int64_t recorded_at_ms) const {
    RaceActivityRecord record;
    record.id = activity_id(session_id, activity.category, activity.activity_type, activity.session_time,
                            activity.lap);
    record.session_id = std::string(session_id);
    record.category = std::string(category_text(activity.category));
    record.activity_type = std::move(activity.activity_type);
    record.timestamp = recorded_at_ms;
    record.session_time = activity.session_time;
    record.lap = activity.lap;
    record.description = std::move(activity.description);
    record.importance = activity.importance;
    record.involves_player = true;
    record.source = m_source;
    // The default object keeps its keys in byte order, which is the stored order.
    base::json::write_generic(record.data, activity.data);
    return record;
}

} // namespace activity_store::detector
