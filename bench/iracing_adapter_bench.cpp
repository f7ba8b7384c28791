// One pass of the iRacing adapter (take the newest state from the memory,
// then the telemetry, session and standings queries) and the parse of a
// 64-car session text of about 150 KB, both against the daemon's 50 ms pass
// period ("period_pct": the share of one pass period a run takes). Baselines
// from the same run: a plain copy of the bytes a take copies, and yaml-cpp's
// own document loader on the same text. And a look for a new tick by the
// client, which checks that the memory keeps the size it was opened at and
// copies what it reads through the memory's descriptor (a cut memory makes
// a copy come short, never fault); beside it the reader's take through the
// descriptor without that check, and the same take over the mapping.

#include "iracing_emulator/emulator.hpp"
#include "iracing_emulator/object_prefix.hpp"
#include "iracing_emulator/session_yaml.hpp"
#include "sim_bridge/adapters/iracing/shared_memory/iracing_client.hpp"
#include "sim_bridge/adapters/iracing/shared_memory/memory_reader.hpp"
#include "sim_bridge/adapters/iracing/shared_memory/session_info_parser.hpp"
#include "sim_bridge/adapters/iracing/shared_memory/session_info_query.hpp"
#include "sim_bridge/adapters/iracing/shared_memory/shared_memory_source.hpp"
#include "sim_bridge/adapters/iracing/shared_memory/standings_query.hpp"
#include "sim_bridge/adapters/iracing/shared_memory/telemetry_query.hpp"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <fmt/format.h>
#include <yaml-cpp/yaml.h>

namespace {

namespace shared_memory = sim_bridge::adapters::iracing::shared_memory;
namespace layout = shared_memory::layout;

constexpr double pass_period_s = 0.050;

// Measures the timed part of each run, for its share of the pass period.
class PeriodShare {
  public:
    void start() { m_started = std::chrono::steady_clock::now(); }
    void stop() { m_elapsed += std::chrono::steady_clock::now() - m_started; }
    void report(benchmark::State& state) const {
        double per_run =
            std::chrono::duration<double>(m_elapsed).count() / static_cast<double>(state.iterations());
        state.counters["period_pct"] = 100.0 * per_run / pass_period_s;
    }

  private:
    std::chrono::steady_clock::time_point m_started;
    std::chrono::steady_clock::duration m_elapsed{};
};

// The simulator's session text for a full grid: 63 cars and the pace car,
// each driver with the thirty-odd entries the simulator writes.
const std::string& full_grid_yaml() {
    static const std::string text = [] {
        std::string yaml =
            iracing_emulator::session_yaml(iracing_emulator::SessionDescription::with_field(63, 12));
        std::string out;
        std::size_t car = 0;
        for (std::size_t start = 0; start < yaml.size();) {
            std::size_t end = yaml.find('\n', start) + 1;
            std::string_view line(yaml.data() + start, end - start);
            out += line;
            if (line.starts_with("   IsSpectator:")) {
                fmt::format_to(
                    std::back_inserter(out),
                    "   UserID: {0}\n   TeamID: 0\n   CarNumberRaw: {1}\n   CarID: 67\n"
                    "   CarClassRelSpeed: 0\n   CarClassLicenseLevel: 0\n   CarClassMaxFuelPct: 1.000 %\n"
                    "   CarClassWeightPenalty: 0.000 kg\n   CarClassPowerAdjust: 0.000 %\n"
                    "   CarClassDryTireSetLimit: 0 %\n   CarClassEstLapTime: 137.8913\n"
                    "   LicLevel: 14\n   LicSubLevel: 320\n   LicColor2: 0x00c702\n"
                    "   ClubName: Benelux\n   ClubID: 35\n   DivisionName: Division 4\n   DivisionID: 3\n"
                    "   FlairName: Belgium\n   FlairID: 23\n   CurDriverIncidentCount: 4\n"
                    "   TeamIncidentCount: 4\n   IsPaceCar: 0\n   IsRaceFinished: 0\n"
                    "   CarDesignStr: 1,ff0000,000000,ffffff\n   HelmetDesignStr: 62,000000,ffffff,ff0000\n"
                    "   SuitDesignStr: 21,000000,ffffff,ff0000\n   BodyType: 0\n   FaceType: 3\n"
                    "   HelmetType: 0\n   CarNumberDesignStr: 0,0,ffffff,777777,000000\n"
                    "   CarSponsor_1: 118\n   CarSponsor_2: 25\n   CarTireCompound: 0\n",
                    100000 + car * 7919, car * 3);
                ++car;
            }
            start = end;
        }
        // The car setup the simulator appends, up to about 150 KB in all.
        std::string setup = "CarSetup:\n UpdateCount: 3\n";
        for (int group = 0; out.size() + setup.size() < 150 * 1024; ++group) {
            fmt::format_to(std::back_inserter(setup), " Chassis{}:\n", group);
            for (int item = 0; item < 12; ++item)
                fmt::format_to(std::back_inserter(setup), "  Setting{}: {}.{} mm\n", item, group * 3 + item,
                               item);
        }
        out.insert(out.rfind("..."), setup + "\n");
        return out;
    }();
    return text;
}

struct EmulatedGrid {
    iracing_emulator::ScopedObjectPrefix prefix;
    iracing_emulator::IRacingEmulator emulator = *iracing_emulator::IRacingEmulator::create();

    EmulatedGrid() {
        (void)emulator.set_session_yaml(full_grid_yaml());
        for (std::size_t car = 0; car < 64; ++car) {
            emulator.set("CarIdxPosition", car, static_cast<double>(car));
            emulator.set("CarIdxEstTime", car, 10.0 + car);
            emulator.set("CarIdxBestLapTime", car, 137.0 + car * 0.1);
        }
        emulator.set("PlayerCarIdx", 12);
    }
};

// Ticks the emulator before each run, untimed, and times `look`, which
// answers whether it found the tick's state.
template <class Look>
void time_each_tick(benchmark::State& state, EmulatedGrid& grid, Look look) {
    PeriodShare share;
    for (auto _ : state) {
        state.PauseTiming();
        grid.emulator.tick();
        state.ResumeTiming();
        share.start();
        bool found = look();
        share.stop();
        if (!found) {
            state.SkipWithError("no state");
            break;
        }
    }
    share.report(state);
}

void adapter_pass(benchmark::State& state) {
    EmulatedGrid grid;
    shared_memory::MemoryReader reader(grid.emulator.image());
    reader.take();
    time_each_tick(state, grid, [&] {
        auto take = reader.take();
        if (!take.state)
            return false;
        benchmark::DoNotOptimize(shared_memory::read_telemetry(*take.state, 1));
        benchmark::DoNotOptimize(shared_memory::read_session_info(*take.state));
        benchmark::DoNotOptimize(shared_memory::read_standings(*take.state, 1));
        return true;
    });
}

// Baseline: copying the row and the variable table a take copies.
void raw_copy_of_a_take(benchmark::State& state) {
    EmulatedGrid grid;
    auto image = grid.emulator.image();
    std::int32_t row_length, var_count;
    std::memcpy(&row_length, image.data() + layout::header::buffer_length, 4);
    std::memcpy(&var_count, image.data() + layout::header::var_count, 4);
    std::size_t bytes = static_cast<std::size_t>(row_length) + layout::var_header::size * var_count;
    std::vector<std::byte> copy(bytes);
    PeriodShare share;
    share.start();
    for (auto _ : state) {
        std::memcpy(copy.data(), image.data() + layout::header::size, bytes);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    share.stop();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
    share.report(state);
}

// A look that finds a new tick: the client's, with its check of the
// memory's size before it reads through the descriptor.
void look_with_the_size_check(benchmark::State& state) {
    EmulatedGrid grid;
    auto client = shared_memory::IRacingClient::open({}, {});
    if (!client) {
        state.SkipWithError(client.error().message.c_str());
        return;
    }
    client->take_next_state();
    time_each_tick(state, grid, [&] { return client->take_next_state().has_value(); });
}

// The reader's take through the descriptor alone.
void look_through_the_descriptor(benchmark::State& state) {
    EmulatedGrid grid;
    auto memory = platform::SharedMemory::open_read_only(layout::mapping_name);
    if (!memory) {
        state.SkipWithError(memory.error().message().c_str());
        return;
    }
    shared_memory::MemoryReader reader(std::make_unique<shared_memory::SharedMemorySource>(*memory));
    reader.take();
    time_each_tick(state, grid, [&] { return reader.take().state.has_value(); });
}

// Baseline: the same take, reading the mapping itself.
void look_over_the_mapping(benchmark::State& state) {
    EmulatedGrid grid;
    shared_memory::MemoryReader reader(grid.emulator.image());
    reader.take();
    time_each_tick(state, grid, [&] { return reader.take().state.has_value(); });
}

void session_info_parse(benchmark::State& state) {
    const std::string& text = full_grid_yaml();
    PeriodShare share;
    share.start();
    for (auto _ : state) {
        auto document = shared_memory::parse_session_info(text);
        if (!document) {
            state.SkipWithError(document.error().c_str());
            break;
        }
        benchmark::DoNotOptimize(document);
    }
    share.stop();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["text_bytes"] = static_cast<double>(text.size());
    share.report(state);
}

// Baseline: yaml-cpp's own document loader on the same text.
void yaml_cpp_load(benchmark::State& state) {
    const std::string& text = full_grid_yaml();
    PeriodShare share;
    share.start();
    for (auto _ : state)
        benchmark::DoNotOptimize(YAML::Load(text));
    share.stop();
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    share.report(state);
}

} // namespace

BENCHMARK(adapter_pass)->Unit(benchmark::kMicrosecond);
BENCHMARK(raw_copy_of_a_take)->Unit(benchmark::kMicrosecond);
BENCHMARK(look_with_the_size_check)->Unit(benchmark::kMicrosecond);
BENCHMARK(look_through_the_descriptor)->Unit(benchmark::kMicrosecond);
BENCHMARK(look_over_the_mapping)->Unit(benchmark::kMicrosecond);
BENCHMARK(session_info_parse)->Unit(benchmark::kMillisecond);
BENCHMARK(yaml_cpp_load)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
