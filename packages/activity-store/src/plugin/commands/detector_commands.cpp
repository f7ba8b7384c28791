// The detector role, through this instance's coordinator in its slot.

#include "activity_store/plugin/detector_role.hpp"
#include "command_bodies.hpp"

#include <mutex>

namespace activity_store::plugin {
namespace {

// Maps a result that carries no value onto the two shapes the page gets: null when it worked, a
// refusal with the error text otherwise.
base::CommandResult answer_done(const std::expected<void, std::string>& done) {
    return done ? base::answer_null() : base::refuse(done.error());
}

} // namespace

base::CommandResult activity_is_initialized(const ActivityStoreState& state) {
    // A shared lock is enough, since the slot is only looked at and not changed.
    std::shared_lock lock(state.store_slot->mutex);
    return base::answer(state.store_slot->value.has_value());
}

base::CommandResult activity_is_detector(const ActivityStoreState& state) {
    return base::answer(is_detector(state));
}

base::CommandResult activity_try_become_detector(const ActivityStoreState& state) {
    // Two different negatives come out of this: false is a normal answer when the role was not
    // obtained, while a refusal means the attempt itself could not be made or failed.
    auto became = try_become_detector(state);
    return became ? base::answer(*became) : base::refuse(became.error());
}

base::CommandResult activity_release_detector(const ActivityStoreState& state) {
    return answer_done(release_detector(state));
}

base::CommandResult activity_heartbeat(const ActivityStoreState& state) {
    return answer_done(heartbeat(state));
}

} // namespace activity_store::plugin
