#pragma once
// A telemetry command's body called as the plugin calls it: its arguments
// read under the name the telemetry table gives that body.

#include "activity_store/telemetry/telemetry_commands.hpp"
#include "base/json/command_args.hpp"

#include <nlohmann/json.hpp>
#include <string>

namespace activity_store::testing {

inline base::CommandResult call_telemetry_body(const telemetry::StoreAccess& store,
                                               telemetry::TelemetryCommandBody body,
                                               const nlohmann::json& args) {
    for (const auto& command : telemetry::telemetry_commands)
        if (command.body == body)
            return body(store, base::json::CommandArgs(args, command.name));
    return base::refuse(std::string("not a body of the telemetry table"));
}

} // namespace activity_store::testing
