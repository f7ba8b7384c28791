#include "activity_store/plugin/detector_role.hpp"

#include <mutex>

namespace activity_store::plugin {
namespace {

std::expected<void, std::string> as_text(StoreResult<void> result) {
    if (!result)
        return std::unexpected(result.error().to_string());
    return {};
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
    auto became = state.coordinator_slot->value->try_become_detector();
    if (!became)
        return std::unexpected(became.error().to_string());
    return *became;
}

std::expected<void, std::string> release_detector(const ActivityStoreState& state) {
    std::shared_lock lock(state.coordinator_slot->mutex);
    if (!state.coordinator_slot->value)
        return {};
    return as_text(state.coordinator_slot->value->release_detector());
}

std::expected<void, std::string> heartbeat(const ActivityStoreState& state) {
    std::shared_lock lock(state.coordinator_slot->mutex);
    if (!state.coordinator_slot->value)
        return {};
    return as_text(state.coordinator_slot->value->heartbeat());
}

} // namespace activity_store::plugin
