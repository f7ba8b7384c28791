#pragma once
// The desktop application's activity-store state, registered with the
// application's managed state by the setup: a store slot and a coordinator
// slot, each an optional value behind its own reader-writer lock.
//
// The setup fills both slots once, or leaves both empty for the whole run
// when the store cannot be opened; nothing empties or replaces them later.
// Commands and the heartbeat task only ever read-lock them. A slot's lock is
// always taken before the database connection's mutex, and the store slot's
// lock is held only while the store is copied out.

#include "activity_store/activity_store.hpp"
#include "activity_store/app_kind.hpp"
#include "activity_store/coordinator/coordinator.hpp"

#include <expected>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>

namespace activity_store::plugin {

inline constexpr std::string_view store_not_initialized_message = "Activity store not initialized";

template <class T>
struct SharedSlot {
    mutable std::shared_mutex mutex;
    std::optional<T> value;
};

using StoreSlot = SharedSlot<ActivityStore>;
using CoordinatorSlot = SharedSlot<coordinator::Coordinator>;

struct ActivityStoreState {
    std::shared_ptr<StoreSlot> store_slot;
    std::shared_ptr<CoordinatorSlot> coordinator_slot;
    AppKind app_kind;
};

// A copy of the store (sharing its connection and telemetry slot), or
// "Activity store not initialized" while the slot is empty.
std::expected<ActivityStore, std::string> get_store(const ActivityStoreState& state);

} // namespace activity_store::plugin
