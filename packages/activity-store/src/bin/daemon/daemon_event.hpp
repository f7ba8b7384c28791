#pragma once
// What changed in the daemon, published on its broadcast channel. Nothing in
// the shipped program listens; tests do.

#include "activity_store/models/race_activity_record.hpp"
#include "activity_store/models/race_session.hpp"

#include <optional>
#include <string>
#include <variant>

namespace telvane {

namespace event {
struct ActivityDetected {
    activity_store::RaceActivityRecord record;
    bool operator==(const ActivityDetected&) const = default;
};
struct SessionStarted {
    activity_store::RaceSession session;
    bool operator==(const SessionStarted&) const = default;
};
struct SessionEnded {
    std::string session_id;
    bool operator==(const SessionEnded&) const = default;
};
struct ConnectionChanged {
    std::optional<std::string> simulator;
    bool connected = false;
    bool operator==(const ConnectionChanged&) const = default;
};
struct DetectionChanged {
    bool enabled = false;
    bool operator==(const DetectionChanged&) const = default;
};
} // namespace event

using DaemonEvent = std::variant<event::ActivityDetected, event::SessionStarted, event::SessionEnded,
                                 event::ConnectionChanged, event::DetectionChanged>;

} // namespace telvane
