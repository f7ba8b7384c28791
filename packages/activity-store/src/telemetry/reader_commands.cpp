// The read-only telemetry commands. The file readers need no recording: they
// locate the telemetry root themselves and take no lock, relying on files
// only ever appearing complete under their names.

#include "activity_store/db/telemetry_file_rows.hpp"
#include "activity_store/telemetry/session_id.hpp"
#include "activity_store/telemetry/telemetry_file.hpp"
#include "activity_store/telemetry/telemetry_paths.hpp"
#include "command_support.hpp"
#include "metadata.hpp"

#include <algorithm>
#include <numeric>
#include <tuple>

namespace activity_store::telemetry {
namespace {

// The id is checked before the root is located, so a refused id creates nothing.
StoreResult<std::filesystem::path> telemetry_root_for(std::string_view session_id) {
    KW_TRY(check_session_id(session_id));
    return locate_telemetry_root();
}

StoreResult<std::vector<TelemetrySample>> read_lap(std::string_view session_id, std::int32_t lap) {
    auto root = KW_TRY(telemetry_root_for(session_id));
    return read_telemetry_file(lap_file_path(root, session_id, lap));
}

StoreResult<std::vector<TelemetrySample>> read_lap_section(std::string_view session_id, std::int32_t lap,
                                                           float start_pct, float end_pct) {
    auto samples = KW_TRY(read_lap(session_id, lap));
    // Written so that a NaN position is never kept; no wrap-around at the line.
    std::erase_if(samples, [&](const TelemetrySample& sample) {
        return !(sample.track_pct >= start_pct && sample.track_pct <= end_pct);
    });
    return samples;
}

// Whether a folder entry is a sample file. The extended file carries the
// same header over records of another layout.
bool is_sample_file(const std::filesystem::path& path) {
    return path.extension() == ".bin" && path.filename() != extended_file_name;
}

// Ties keep their gathering order. (A sort over positions rather than
// std::stable_sort, whose buffer libstdc++ takes through a function clang
// reports as deprecated.)
std::vector<TelemetrySample> sorted_by_session_time(std::vector<TelemetrySample> samples) {
    std::vector<std::size_t> order(samples.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::ranges::sort(order, [&](std::size_t a, std::size_t b) {
        return std::tie(samples[a].session_time, a) < std::tie(samples[b].session_time, b);
    });
    std::vector<TelemetrySample> sorted;
    sorted.reserve(samples.size());
    for (std::size_t position : order)
        sorted.push_back(samples[position]);
    return sorted;
}

StoreResult<std::vector<TelemetrySample>> read_time_range(std::string_view session_id, double start_time,
                                                          double end_time) {
    auto root = KW_TRY(telemetry_root_for(session_id));
    auto folder = session_folder(root, session_id);
    if (!has_metadata(folder))
        return std::vector<TelemetrySample>();

    std::vector<TelemetrySample> gathered;
    std::error_code error;
    std::filesystem::directory_iterator entry(folder, error);
    for (; !error && entry != std::filesystem::directory_iterator(); entry.increment(error)) {
        if (!is_sample_file(entry->path()))
            continue;
        auto samples = read_telemetry_file(entry->path());
        if (!samples)
            continue; // the active file among them: it has no header
        for (const auto& sample : *samples) {
            double time = sample.session_time;
            if (time >= start_time && time <= end_time)
                gathered.push_back(sample);
        }
    }
    if (error)
        return std::unexpected(ActivityStoreError(error));
    return sorted_by_session_time(std::move(gathered));
}

} // namespace

base::CommandResult activity_read_lap_telemetry(const StoreAccess& store, const CommandArgs& args) {
    auto session_id = KW_TRY(args.required<std::string>("sessionId"));
    auto lap = KW_TRY(args.required<std::int32_t>("lap"));
    if (!store)
        return base::refuse(store.error());
    return answer_result(read_lap(session_id, lap));
}

base::CommandResult activity_read_telemetry_at_position(const StoreAccess& store, const CommandArgs& args) {
    auto session_id = KW_TRY(args.required<std::string>("sessionId"));
    auto lap = KW_TRY(args.required<std::int32_t>("lap"));
    auto start_pct = KW_TRY(args.required<float>("startPct"));
    auto end_pct = KW_TRY(args.required<float>("endPct"));
    if (!store)
        return base::refuse(store.error());
    return answer_result(read_lap_section(session_id, lap, start_pct, end_pct));
}

base::CommandResult activity_read_telemetry_time_range(const StoreAccess& store, const CommandArgs& args) {
    auto session_id = KW_TRY(args.required<std::string>("sessionId"));
    auto start_time = KW_TRY(args.required<double>("startTime"));
    auto end_time = KW_TRY(args.required<double>("endTime"));
    if (!store)
        return base::refuse(store.error());
    return answer_result(read_time_range(session_id, start_time, end_time));
}

base::CommandResult activity_get_live_telemetry(const StoreAccess& store, const CommandArgs& args) {
    auto session_id = KW_TRY(args.required<std::string>("sessionId"));
    auto max_samples = KW_TRY(args.required<std::uint64_t>("maxSamples"));
    if (!store)
        return base::refuse(store.error());
    auto telemetry = lock_telemetry(*store);
    if (!telemetry.manager)
        return base::answer(std::vector<TelemetrySample>());
    return base::answer(telemetry.manager->newest_samples(session_id, max_samples));
}

base::CommandResult activity_get_session_telemetry_files(const StoreAccess& store, const CommandArgs& args) {
    auto session_id = KW_TRY(args.required<std::string>("sessionId"));
    if (!store)
        return base::refuse(store.error());
    return answer_result(db::get_session_telemetry_files(store->database, session_id));
}

} // namespace activity_store::telemetry
