#pragma once
// What the telemetry command bodies share: answers from store results and
// the manager behind the slot's mutex. Arguments are read by the one reader
// of every command table, base::json::CommandArgs.

#include "activity_store/activity_store.hpp"
#include "activity_store/telemetry/telemetry_commands.hpp"
#include "activity_store/telemetry/telemetry_manager.hpp"
#include "base/command_result.hpp"
#include "base/json/command_args.hpp"

#include <mutex>
#include <string_view>

namespace activity_store::telemetry {

inline constexpr std::string_view manager_not_initialized_message = "Telemetry manager not initialized";

using base::json::CommandArgs;

// The JSON of the value, or the error's display text.
template <class T>
base::CommandResult answer_result(StoreResult<T> result) {
    if (!result)
        return base::refuse(result.error().to_string());
    if constexpr (std::is_void_v<T>)
        return base::answer_null();
    else
        return base::answer(*result);
}

// The slot's manager (null while the slot is empty) with the slot's mutex held.
struct LockedTelemetry {
    std::unique_lock<std::mutex> lock;
    TelemetryManager* manager;
};

inline LockedTelemetry lock_telemetry(const ActivityStore& store) {
    std::unique_lock lock(store.telemetry->mutex);
    TelemetryManager* manager = store.telemetry->manager.get();
    return {std::move(lock), manager};
}

// The manager for a command that needs one: InvalidData "Telemetry manager
// not initialized" while the slot is empty.
inline StoreResult<LockedTelemetry> lock_initialized_telemetry(const ActivityStore& store) {
    auto locked = lock_telemetry(store);
    if (!locked.manager)
        return std::unexpected(
            ActivityStoreError::invalid_data(std::string(manager_not_initialized_message)));
    return locked;
}

} // namespace activity_store::telemetry
