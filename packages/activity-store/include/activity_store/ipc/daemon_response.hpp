#pragma once
// The daemon's answers, one per request frame: an object naming the kind
// under "type" and, for the kinds that carry data, the data under "payload".
// The status and detection payloads use snake_case keys; the records inside
// the others keep the activity store's camelCase keys.

#include "activity_store/models/race_activity_record.hpp"
#include "activity_store/models/race_session.hpp"
#include "activity_store/models/session_stats.hpp"
#include "base/json/fields.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace activity_store::ipc {

// What GetStatus reports; every key is always written, absent texts as null.
struct DaemonStatusReport {
    std::string version;
    std::uint64_t uptime_secs = 0;
    bool sim_connected = false;
    std::optional<std::string> simulator;
    std::optional<std::string> current_session; // the current session's id
    std::uint64_t client_count = 0;             // subscriptions, not connections
    bool detection_enabled = true;
    std::string db_path; // empty when the data folder cannot be worked out

    bool operator==(const DaemonStatusReport&) const = default;
};

struct DetectionStatusReport {
    bool enabled = true;
    bool is_connected = false;
    std::optional<std::string> current_session;
    std::optional<std::string> simulator;

    bool operator==(const DetectionStatusReport&) const = default;
};

constexpr auto record_description(std::type_identity<DaemonStatusReport>) {
    using base::json::field;
    using S = DaemonStatusReport;
    return base::json::record<S>(
        "DaemonStatusReport", field<&S::version>("version"), field<&S::uptime_secs>("uptime_secs"),
        field<&S::sim_connected>("sim_connected"), field<&S::simulator>("simulator"),
        field<&S::current_session>("current_session"), field<&S::client_count>("client_count"),
        field<&S::detection_enabled>("detection_enabled"), field<&S::db_path>("db_path"));
}

constexpr auto record_description(std::type_identity<DetectionStatusReport>) {
    using base::json::field;
    using D = DetectionStatusReport;
    return base::json::record<D>(
        "DetectionStatusReport", field<&D::enabled>("enabled"), field<&D::is_connected>("is_connected"),
        field<&D::current_session>("current_session"), field<&D::simulator>("simulator"));
}

namespace response {
struct Ok {
    bool operator==(const Ok&) const = default;
};
struct Pong {
    bool operator==(const Pong&) const = default;
};
struct Error {
    std::string message;
    bool operator==(const Error&) const = default;
};
struct Status {
    DaemonStatusReport payload;
    bool operator==(const Status&) const = default;
};
struct Session {
    std::optional<RaceSession> payload; // null when there is none
    bool operator==(const Session&) const = default;
};
struct Sessions {
    std::vector<RaceSession> payload;
    bool operator==(const Sessions&) const = default;
};
struct Activities {
    std::vector<RaceActivityRecord> payload;
    bool operator==(const Activities&) const = default;
};
struct Stats {
    SessionStats payload;
    bool operator==(const Stats&) const = default;
};
struct DetectionStatus {
    DetectionStatusReport payload;
    bool operator==(const DetectionStatus&) const = default;
};
// Its payload is the object {"message": …}.
constexpr auto record_description(std::type_identity<Error>) {
    return base::json::record<Error>("Error", base::json::field<&Error::message>("message"));
}
} // namespace response

// The nine kinds, in their fixed order.
using DaemonResponse =
    std::variant<response::Ok, response::Pong, response::Error, response::Status, response::Session,
                 response::Sessions, response::Activities, response::Stats, response::DetectionStatus>;

// The response's name, as written under "type".
std::string_view kind_name(const DaemonResponse& response);

// The compact JSON text: "type" first, then "payload" for the kinds that
// carry one (Ok and Pong have no "payload" key at all). Writing cannot fail:
// invalid UTF-8 in a text is written as U+FFFD.
std::string serialize_response(const DaemonResponse& response);

} // namespace activity_store::ipc
