// Reads a 1 MiB JSON array of records through the typed text reader, next to
// nlohmann's parse of the same text into a generic value.

#include "base/json/read.hpp"
#include "base/json/write.hpp"

#include <benchmark/benchmark.h>

namespace {

using base::json::field;

struct Activity {
    std::string id;
    std::string session_id;
    std::string category;
    std::int64_t timestamp = 0;
    double session_time = 0;
    std::int32_t lap = 0;
    std::optional<double> track_position;
    std::string description;
    bool involves_player = false;
    std::string data;
};

// The tag argument carries only the type, so the description is selected for Activity without
// constructing one. Each entry ties a member to its JSON key, as session_id to "sessionId".
constexpr auto record_description(std::type_identity<Activity>) {
    return base::json::record<Activity>(
        "Activity", field<&Activity::id>("id"), field<&Activity::session_id>("sessionId"),
        field<&Activity::category>("category"), field<&Activity::timestamp>("timestamp"),
        field<&Activity::session_time>("sessionTime"), field<&Activity::lap>("lap"),
        field<&Activity::track_position>("trackPosition"), field<&Activity::description>("description"),
        field<&Activity::involves_player>("involvesPlayer"), field<&Activity::data>("data"));
}

const std::string& one_mebibyte() {
    // Built on the first call and kept, so both benchmarks read identical bytes.
    static const std::string text = [] {
        std::string out = "[";
        // The size is tested before each record is added, so the text ends slightly past 1 MiB
        // with its last record whole.
        for (int i = 0; out.size() < (1u << 20); ++i) {
            if (i)
                out += ',';
            // For i = 40 this gives id "act_40", session time 163.456, lap 2, track position 0.254
            // and a true player flag. The last member is itself JSON held as a string, so its
            // quotes are escaped in the text and a reader has to unescape them.
            base::json::write_value(out, Activity{"act_" + std::to_string(i), "sess_1781553472", "incident",
                                                  1781553472000 + i, 123.456 + i, i / 20, 0.25 + i * 1e-4,
                                                  "Incident: +2x (total: 4x)", i % 2 == 0,
                                                  R"({"incidentDelta":2,"totalIncidents":4})"});
        }
        return out + "]";
    }();
    return text;
}

void typed_text_reader(benchmark::State& state) {
    // Fetched before the loop, so building the text stays out of the timing.
    const std::string& text = one_mebibyte();
    for (auto _ : state) {
        auto records = base::json::from_text<std::vector<Activity>>(text);
        if (!records)
            state.SkipWithError(records.error().text().c_str());
        benchmark::DoNotOptimize(records);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void nlohmann_parse(benchmark::State& state) {
    const std::string& text = one_mebibyte();
    for (auto _ : state) {
        // Malformed text would throw here, so there is no result to check.
        auto value = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(typed_text_reader)->Unit(benchmark::kMillisecond);
BENCHMARK(nlohmann_parse)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
