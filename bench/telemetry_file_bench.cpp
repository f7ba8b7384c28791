// Telemetry files: a full lap of 18,000 samples written to its file and read
// back, next to raw zstd level-3 compression and decompression of the same
// block in the same run; and the push of one sample into a session buffer
// (under the slot's mutex, as the command does it), next to a plain append
// to a reserved vector. Pushes count the allocations they make: none.

#include "activity_store/activity_store.hpp"
#include "activity_store/models/sample_record.hpp"
#include "activity_store/telemetry/telemetry_file.hpp"
#include "activity_store/telemetry/telemetry_manager.hpp"
#include "test_support/temp_folder.hpp"

#include <atomic>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <zstd.h>

// The counting operator new below is malloc-backed and its delete is free;
// g++ cannot see that they pair up once both are inlined.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

std::atomic<std::size_t> allocations{0};

} // namespace

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

using namespace activity_store;

constexpr std::size_t full_lap = 18000;

const std::vector<TelemetrySample>& lap_samples() {
    static const std::vector<TelemetrySample> samples = [] {
        std::vector<TelemetrySample> out(full_lap);
        for (std::size_t i = 0; i < out.size(); ++i) {
            auto& s = out[i];
            s.session_time = 600.0f + static_cast<float>(i) / 60.0f;
            s.track_pct = static_cast<float>(i) / static_cast<float>(full_lap);
            s.lap = 7;
            s.replay_frame = static_cast<std::uint32_t>(36000 + i);
            s.throttle = static_cast<std::uint8_t>(i * 7);
            s.brake = static_cast<std::uint8_t>(i % 40 < 5 ? 200 : 0);
            s.steering = static_cast<std::int8_t>(i % 255 - 127);
            s.gear = static_cast<std::int8_t>(1 + i % 6);
            s.speed_kmh = static_cast<std::uint16_t>(80 + i % 220);
            s.rpm = static_cast<std::uint16_t>(4000 + i % 4000);
            s.fuel_dl = static_cast<std::uint16_t>(600 - i / 60);
            s.world_x = static_cast<float>(i) * 0.25f;
            s.world_y = static_cast<float>(i % 1000) * 0.5f;
            s.flags = sample_flags::on_track;
        }
        return out;
    }();
    return samples;
}

const std::vector<std::uint8_t>& lap_block() {
    static const std::vector<std::uint8_t> block = [] {
        std::vector<std::uint8_t> out;
        encode_samples(lap_samples(), out);
        return out;
    }();
    return block;
}

// A folder for the files, removed at exit.
const std::filesystem::path& bench_folder() {
    static const test_support::TempFolder folder("kerbwise-bench"); // removed at exit
    return folder.path();
}

// Written as the lap flush writes: complete on disk before it takes the name.
void write_lap_file(benchmark::State& state) {
    auto path = bench_folder() / "lap_007.bin";
    for (auto _ : state)
        if (!telemetry::write_telemetry_file(path, lap_samples()))
            state.SkipWithError("write failed");
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * lap_block().size()));
}

void read_lap_file(benchmark::State& state) {
    auto path = bench_folder() / "lap_007.bin";
    if (!telemetry::write_telemetry_file(path, lap_samples()))
        state.SkipWithError("write failed");
    for (auto _ : state) {
        auto samples = telemetry::read_telemetry_file(path);
        benchmark::DoNotOptimize(samples);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * lap_block().size()));
}

void raw_zstd_compress(benchmark::State& state) {
    const auto& block = lap_block();
    std::vector<std::uint8_t> frame(ZSTD_compressBound(block.size()));
    std::size_t size = 0;
    for (auto _ : state) {
        size = ZSTD_compress(frame.data(), frame.size(), block.data(), block.size(), 3);
        benchmark::DoNotOptimize(frame.data());
    }
    state.counters["ratio"] = static_cast<double>(block.size()) / static_cast<double>(size);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block.size()));
}

void raw_zstd_decompress(benchmark::State& state) {
    const auto& block = lap_block();
    std::vector<std::uint8_t> frame(ZSTD_compressBound(block.size()));
    frame.resize(ZSTD_compress(frame.data(), frame.size(), block.data(), block.size(), 3));
    std::vector<std::uint8_t> out(block.size());
    for (auto _ : state) {
        benchmark::DoNotOptimize(ZSTD_decompress(out.data(), out.size(), frame.data(), frame.size()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * block.size()));
}

// Steady state of a recording: the buffer full, shedding its oldest tenth
// every 1,800 pushes.
void push_sample(benchmark::State& state) {
    TelemetrySlot slot;
    slot.manager = std::make_shared<TelemetryManager>(bench_folder());
    slot.manager->start_session("iracing_bench");
    const auto& samples = lap_samples();
    for (const auto& sample : samples)
        slot.manager->push_sample("iracing_bench", sample);
    std::size_t i = 0;
    std::size_t before = allocations.load();
    for (auto _ : state) {
        std::lock_guard lock(slot.mutex);
        slot.manager->push_sample("iracing_bench", samples[i++ % full_lap]);
    }
    state.counters["allocations_per_push"] =
        static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

void vector_append_baseline(benchmark::State& state) {
    std::vector<TelemetrySample> buffer;
    buffer.reserve(full_lap);
    const auto& samples = lap_samples();
    std::size_t i = 0;
    for (auto _ : state) {
        if (buffer.size() == full_lap)
            buffer.clear();
        buffer.push_back(samples[i++ % full_lap]);
        benchmark::DoNotOptimize(buffer.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}

BENCHMARK(write_lap_file)->Unit(benchmark::kMicrosecond);
BENCHMARK(raw_zstd_compress)->Unit(benchmark::kMicrosecond);
BENCHMARK(read_lap_file)->Unit(benchmark::kMicrosecond);
BENCHMARK(raw_zstd_decompress)->Unit(benchmark::kMicrosecond);
BENCHMARK(push_sample);
BENCHMARK(vector_append_baseline);

} // namespace

BENCHMARK_MAIN();
