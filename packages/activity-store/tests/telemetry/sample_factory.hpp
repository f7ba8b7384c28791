#pragma once
// Samples that say which lap and moment they belong to, for the tests and
// the crash test's child process.

#include "activity_store/models/telemetry_sample.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace activity_store::testing {

inline TelemetrySample sample(std::uint16_t lap, float session_time, float track_pct = 0.5f,
                              std::uint32_t replay_frame = 0) {
    TelemetrySample s;
    s.session_time = session_time;
    s.track_pct = track_pct;
    s.lap = lap;
    s.replay_frame = replay_frame == 0 ? static_cast<std::uint32_t>(session_time * 60) : replay_frame;
    s.throttle = 200;
    s.speed_kmh = 180;
    s.rpm = 7000;
    s.gear = 4;
    s.flags = sample_flags::on_track;
    return s;
}

// Samples of one lap, one every sixtieth of a second from `first_time`.
inline std::vector<TelemetrySample> lap_samples(std::uint16_t lap, std::size_t count, float first_time) {
    std::vector<TelemetrySample> out;
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(sample(lap, first_time + static_cast<float>(i) / 60.0f,
                             static_cast<float>(i) / static_cast<float>(count)));
    return out;
}

} // namespace activity_store::testing
