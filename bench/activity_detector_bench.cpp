// One detector pass on a typical snapshot (a full grid of 64 cars, nothing
// happening) and the record of one activity, against the daemon's 50 ms
// pass period ("period_pct": the share of one period a run takes).
// Baselines from the same run: finding the player in the standings, which
// every pass must do, and the raw SHA-256 of an activity key.

#include "activity_store/detector/activity_detector.hpp"
#include "activity_store/detector/activity_id.hpp"

#include <array>
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

namespace {

using namespace activity_store;
using namespace activity_store::detector;

constexpr double pass_period_s = 0.050;

// Seconds per run over the pass period, in percent.
benchmark::Counter period_share() {
    return benchmark::Counter(pass_period_s / 100.0,
                              benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

sim_bridge::SimStandings full_grid(std::int32_t player_position) {
    sim_bridge::SimStandings standings;
    standings.player_car_idx = 12;
    for (std::int32_t car = 0; car < 64; ++car) {
        auto& entry = standings.entries.emplace_back();
        entry.car_idx = car;
        entry.id = std::to_string(car);
        entry.position = car == 12 ? player_position : car + 1;
    }
    return standings;
}

sim_bridge::SimTelemetry cruising(std::uint64_t timestamp_ms) {
    sim_bridge::SimTelemetry telemetry;
    telemetry.timestamp_ms = timestamp_ms;
    telemetry.session_time = 1234.5;
    telemetry.speed_kmh = 212.0f;
    telemetry.lap = 7;
    telemetry.lap_dist_pct = 0.42f;
    telemetry.last_lap_time = 137.25;
    telemetry.incident_count = 4;
    telemetry.lat_g = 0.6f;
    return telemetry;
}

void detector_pass(benchmark::State& state) {
    ActivityDetector detector(ActivitySource::Skimla);
    auto standings = full_grid(13);
    sim_bridge::SimSessionInfo info;
    std::uint64_t now = 1781553472000;
    detector.process(cruising(now), &info, &standings);
    for (auto _ : state) {
        now += 50;
        auto telemetry = cruising(now);
        benchmark::DoNotOptimize(detector.process(telemetry, &info, &standings));
    }
    state.counters["period_pct"] = period_share();
}

// Baseline: the player's entry in the same standings.
void player_lookup(benchmark::State& state) {
    auto standings = full_grid(13);
    for (auto _ : state) {
        benchmark::DoNotOptimize(standings.player_entry());
        benchmark::ClobberMemory();
    }
    state.counters["period_pct"] = period_share();
}

void lap_activity_record(benchmark::State& state) {
    ActivityDetector detector(ActivitySource::Skimla);
    DetectedActivity lap{"lap_pb",
                         "Lap 6 - 2:17.250",
                         {{"lapNumber", 6},
                          {"lapTime", 137.25},
                          {"lapTimeFormatted", "2:17.250"},
                          {"isPersonalBest", true},
                          {"isInvalid", false},
                          {"bestLapTime", 137.25}},
                         1234.5,
                         6,
                         2,
                         ActivityCategory::Lap};
    for (auto _ : state)
        benchmark::DoNotOptimize(detector.to_record(lap, "iracing_1781553472", 1781553472000));
    state.counters["period_pct"] = period_share();
}

// Baseline: SHA-256 of the same key text alone.
void sha256_of_a_key(benchmark::State& state) {
    std::string key = activity_key("iracing_1781553472", ActivityCategory::Lap, "lap_pb", 1234.5, 6);
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest;
    unsigned int length = 0;
    for (auto _ : state) {
        EVP_Digest(key.data(), key.size(), digest.data(), &length, EVP_sha256(), nullptr);
        benchmark::DoNotOptimize(digest.data());
        benchmark::ClobberMemory();
    }
    state.counters["period_pct"] = period_share();
}

} // namespace

BENCHMARK(detector_pass);
BENCHMARK(player_lookup);
BENCHMARK(lap_activity_record);
BENCHMARK(sha256_of_a_key);
BENCHMARK_MAIN();
