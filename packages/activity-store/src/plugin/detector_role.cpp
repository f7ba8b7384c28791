/*
 * Asks for, takes, renews and gives up the detector role through the coordinator in the state's
 * slot. Each function holds the slot's lock shared for its whole call, so code that empties the
 * slot under the exclusive lock cannot destroy the coordinator midway. An empty slot means
 * something different to each: no role when asking, an error when taking the role, and success
 * with nothing done when releasing or renewing.
 */
#include "activity_store/plugin/detector_role.hpp"

#include "base/expected.hpp"

#include <mutex>

namespace activity_store::plugin {
namespace {

std::string display_text(const ActivityStoreError& error) {
    return error.to_string();
}

} // namespace

bool is_detector(const ActivityStoreState& state) {
    std::shared_lock lock(state.coordinator_slot->mutex);
    return state.coordinator_slot->value && state.coordinator_slot->value->is_detector();
}

std::expected<bool, std::string> try_become_detector(const ActivityStoreState& state) {
    std::shared_lock lock(state.coordinator_slot->mutex);
    if (!state.coordinator_slot->value)
        return std::unexpected(std::string(coordinator_not_initialized_message));
    return base::map_error(state.coordinator_slot->value->try_become_detector(), display_text);
}

std::expected<void, std::string> release_detector(const ActivityStoreState& state) {
    std::shared_lock lock(state.coordinator_slot->mutex);
    if (!state.coordinator_slot->value)
        return {};
    return base::map_error(state.coordinator_slot->value->release_detector(), display_text);
}

std::expected<void, std::string> heartbeat(const ActivityStoreState& state) {
    std::shared_lock lock(state.coordinator_slot->mutex);
    if (!state.coordinator_slot->value)
        return {};
    return base::map_error(state.coordinator_slot->value->heartbeat(), display_text);
}

} // namespace activity_store::plugin
