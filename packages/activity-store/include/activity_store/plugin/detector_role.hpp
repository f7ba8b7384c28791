#pragma once
// The detector role as the plugin's commands see it: this instance's
// coordinator in the coordinator slot, read-locked for each operation. While
// the slot is empty (the store could not be opened) there is no role to
// hold: asking answers false, claiming fails with "Coordinator not
// initialized", and renewing or releasing does nothing. Errors are the
// store's display texts.

#include "activity_store/plugin/activity_store_state.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace activity_store::plugin {

inline constexpr std::string_view coordinator_not_initialized_message = "Coordinator not initialized";

bool is_detector(const ActivityStoreState& state);
std::expected<bool, std::string> try_become_detector(const ActivityStoreState& state);
std::expected<void, std::string> release_detector(const ActivityStoreState& state);
std::expected<void, std::string> heartbeat(const ActivityStoreState& state);

} // namespace activity_store::plugin
