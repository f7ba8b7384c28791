#pragma once
// What the desktop application knows of the telemetry daemon at one moment:
// whether its lock is held, which process it is and where its program lies.

#include "base/json/fields.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace activity_store::daemon_control {

struct DaemonStatus {
    bool running = false;                       // the daemon's lock file is locked
    std::optional<std::uint32_t> pid;           // a daemon process of this user
    std::optional<std::string> executable_path; // where the program was found, as UTF-8 text

    bool operator==(const DaemonStatus&) const = default;
};

constexpr auto record_description(std::type_identity<DaemonStatus>) {
    using base::json::field;
    using S = DaemonStatus;
    return base::json::record<S>("DaemonStatus", field<&S::running>("running"), field<&S::pid>("pid"),
                                 field<&S::executable_path>("executablePath"));
}

} // namespace activity_store::daemon_control
