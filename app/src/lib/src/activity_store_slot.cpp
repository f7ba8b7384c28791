/*
 * Answers the activity store's commands with a refusal that names the command, so the page gets an
 * error instead of no answer. Names outside the configured list are passed over unanswered.
 */
#include "kerbwise/activity_store_slot.hpp"

#include "kerbwise/config/app_config.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace kerbwise {

namespace {

class ActivityStoreSlot final : public desktop::Plugin {
public:
    std::string_view name() const override { return "activity-store"; }
    bool handle(desktop::App&, desktop::CommandCall& call) override {
        auto commands = config::activity_store_commands();
        // Whole names are compared, so a longer or shorter name is not claimed.
        if (std::find(commands.begin(), commands.end(), call.name) == commands.end())
            return false;
        call.respond(base::refuse(fmt::format(
            "Command {} is not available yet: the activity store module is not part of this build", call.name)));
        return true;
    }
};

} // namespace

std::unique_ptr<desktop::Plugin> make_activity_store_slot() { return std::make_unique<ActivityStoreSlot>(); }

} // namespace kerbwise
