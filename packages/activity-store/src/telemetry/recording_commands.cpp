// Starting a session's recording and handing it samples. Pushes touch memory
// only; the samples reach disk through the active file, the lap flush and
// the end of recording.

#include "activity_store/models/telemetry_sample.hpp"
#include "command_support.hpp"

#include <span>
#include <vector>

namespace activity_store::telemetry {
namespace {

// Every sample under one hold of the slot, so that no flush or reader sees
// part of a batch.
StoreResult<void> push_samples(const ActivityStore& store, std::string_view session_id,
                               std::span<const TelemetrySample> samples) {
    auto telemetry = KW_TRY(lock_initialized_telemetry(store));
    for (const auto& sample : samples)
        telemetry.manager->push_sample(session_id, sample);
    return {};
}

} // namespace

base::CommandResult activity_init_telemetry(const StoreAccess& store, const CommandArgs& args) {
    auto session_id = KW_TRY(args.required<std::string>("sessionId"));
    if (!store)
        return base::refuse(store.error());
    return answer_result(init_session_telemetry(*store->telemetry, session_id));
}

base::CommandResult activity_push_telemetry(const StoreAccess& store, const CommandArgs& args) {
    auto session_id = KW_TRY(args.required<std::string>("sessionId"));
    auto sample = KW_TRY(args.required<TelemetrySample>("sample"));
    if (!store)
        return base::refuse(store.error());
    return answer_result(push_samples(*store, session_id, std::span(&sample, 1)));
}

base::CommandResult activity_push_telemetry_batch(const StoreAccess& store, const CommandArgs& args) {
    auto session_id = KW_TRY(args.required<std::string>("sessionId"));
    auto samples = KW_TRY(args.required<std::vector<TelemetrySample>>("samples"));
    if (!store)
        return base::refuse(store.error());
    return answer_result(push_samples(*store, session_id, samples));
}

} // namespace activity_store::telemetry
