// Encodes and decodes one full session buffer (18,000 samples, 666,008 bytes
// in the list form), next to a plain memcpy of the same bytes.

#include "activity_store/models/sample_record.hpp"

#include <benchmark/benchmark.h>
#include <cstring>

namespace {

using activity_store::TelemetrySample;

// All three benchmarks work on this many samples, so their byte rates can be compared directly.
constexpr std::size_t session_buffer = 18000;

const std::vector<TelemetrySample>& session_samples() {
    static const std::vector<TelemetrySample> samples = [] {
        std::vector<TelemetrySample> out(session_buffer);
        for (std::size_t i = 0; i < out.size(); ++i) {
            auto& s = out[i];
            s.session_time = static_cast<float>(i) / 60.0f;
            // A lap is 5,400 samples, 90 s at the 60 samples per second of session_time: sample
            // 5,400 opens lap 1 at 0.0, and the last, 17,999, is a third of the way round lap 3.
            s.track_pct = static_cast<float>(i % 5400) / 5400.0f;
            s.lap = static_cast<std::uint16_t>(i / 5400);
            s.replay_frame = static_cast<std::uint32_t>(i);
            // The cast keeps the low eight bits, so the value climbs by 7 and wraps: i = 37 gives
            // 259, stored as 3.
            s.throttle = static_cast<std::uint8_t>(i * 7);
            // i is unsigned, so the subtraction wraps while i % 255 is below 127; narrowing to
            // eight bits restores the signed value, from -127 up to 127.
            s.steering = static_cast<std::int8_t>(i % 255 - 127);
            s.speed_kmh = static_cast<std::uint16_t>(i % 300);
            s.rpm = static_cast<std::uint16_t>(4000 + i % 4000);
            s.world_x = static_cast<float>(i) * 0.25f;
            s.flags = activity_store::sample_flags::on_track;
        }
        return out;
    }();
    return samples;
}

std::vector<std::uint8_t> encoded() {
    std::vector<std::uint8_t> bytes;
    activity_store::encode_samples(session_samples(), bytes);
    return bytes;
}

void encode_session(benchmark::State& state) {
    std::vector<std::uint8_t> bytes;
    for (auto _ : state) {
        // Emptying the vector keeps its capacity, so storage from an earlier iteration can be
        // reused.
        bytes.clear();
        activity_store::encode_samples(session_samples(), bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void decode_session(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes = encoded();
    for (auto _ : state) {
        // The result is destroyed at the end of each iteration, so the timing includes releasing
        // it as well as decoding.
        auto samples = activity_store::decode_samples(bytes);
        benchmark::DoNotOptimize(samples);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

void memcpy_baseline(benchmark::State& state) {
    const std::vector<std::uint8_t> bytes = encoded();
    std::vector<std::uint8_t> copy(bytes.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy.data());
        // Makes the compiler treat the copied bytes as read, so it cannot drop the memcpy as a
        // dead store.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}

BENCHMARK(encode_session)->Unit(benchmark::kMicrosecond);
BENCHMARK(decode_session)->Unit(benchmark::kMicrosecond);
BENCHMARK(memcpy_baseline)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
