// Appending the samples that arrived since the last flush to the session's
// active file, so that a crash loses as little as possible.

#include "activity_store/telemetry/active_file.hpp"
#include "activity_store/telemetry/session_id.hpp"
#include "activity_store/telemetry/telemetry_paths.hpp"
#include "command_support.hpp"
#include "telemetry_log.hpp"

namespace activity_store::telemetry {
namespace {

StoreResult<std::uint64_t> flush_active_telemetry(const ActivityStore& store, std::string_view session_id) {
    auto telemetry = KW_TRY(lock_initialized_telemetry(store));
    // The index moves before the chunk is written: should the write fail,
    // those samples still reach disk through their lap file.
    auto unsaved = telemetry.manager->take_unsaved_samples(session_id);
    if (!unsaved || unsaved->empty())
        return 0;
    KW_TRY(check_session_id(session_id));
    const auto& root = telemetry.manager->root();
    KW_TRY(create_session_folder(root, session_id));
    KW_TRY(append_active_chunk(active_file_path(root, session_id), *unsaved));
    telemetry_log.debug("Flushed {} active telemetry samples to disk for session {}", unsaved->size(),
                        session_id);
    return unsaved->size();
}

} // namespace

base::CommandResult activity_flush_active_telemetry(const StoreAccess& store, const CommandArgs& args) {
    auto session_id = KW_TRY(args.required<std::string>("sessionId"));
    if (!store)
        return base::refuse(store.error());
    return answer_result(flush_active_telemetry(*store, session_id));
}

} // namespace activity_store::telemetry
