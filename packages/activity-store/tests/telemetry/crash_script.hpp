#pragma once
// The recording the crash test's child process runs, one step at a time: it
// reports each finished step on standard output and is killed after one of
// them. The test knows from the same script which samples had reached the
// active file at that moment.

#include "sample_factory.hpp"

#include <string_view>
#include <vector>

namespace activity_store::testing::crash {

inline constexpr std::string_view session_id = "iracing_crash_spa";

enum Step : int {
    Init = 1,     // session row, then activity_init_telemetry
    PushLap1,     // 60 samples of lap 1
    FlushActive1, // chunk 1: those 60
    PushLap2,     // 60 of lap 2, then 5 late samples of lap 1
    FlushActive2, // chunk 2: those 65
    FlushLap1,    // lap_001.bin with the 65 samples of lap 1
    PushMore,     // 30 more of lap 2, then 3 late samples of lap 1 after its flush
    FlushActive3, // chunk 3: those 33
    LastStep = FlushActive3,
};

inline std::vector<TelemetrySample> joined(std::initializer_list<std::vector<TelemetrySample>> parts) {
    std::vector<TelemetrySample> out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// The samples a push step hands over; none for the other steps.
inline std::vector<TelemetrySample> pushed_at(int step) {
    switch (step) {
    case PushLap1:
        return lap_samples(1, 60, 10.0f);
    case PushLap2:
        return joined({lap_samples(2, 60, 20.0f), lap_samples(1, 5, 19.0f)});
    case PushMore:
        return joined({lap_samples(2, 30, 21.0f), lap_samples(1, 3, 19.5f)});
    default:
        return {};
    }
}

} // namespace activity_store::testing::crash
