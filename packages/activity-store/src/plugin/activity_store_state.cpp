/*
 * Copies the store out of its slot under a shared lock, so the caller can use it after the lock is
 * released. An empty slot gives an error text.
 */
#include "activity_store/plugin/activity_store_state.hpp"

namespace activity_store::plugin {

std::expected<ActivityStore, std::string> get_store(const ActivityStoreState& state) {
    std::shared_lock lock(state.store_slot->mutex);
    if (!state.store_slot->value)
        return std::unexpected(std::string(store_not_initialized_message));
    return *state.store_slot->value;
}

} // namespace activity_store::plugin
