#pragma once
// The requests a local client sends the daemon on its socket, one JSON text
// per frame. The normal form is an object naming the kind under "type" with
// its one field in an object under "payload":
//
//   {"type":"GetSession","payload":{"session_id":"sess_x"}}    {"type":"Ping"}
//
// and the short form an array of the two: ["GetSession",{"session_id":"sess_x"}].
// Records inside payloads are read in the activity store's own JSON forms.

#include "activity_store/models/activity_filter.hpp"
#include "activity_store/models/race_activity_record.hpp"
#include "activity_store/models/race_session.hpp"
#include "base/json/error.hpp"
#include "base/json/fields.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace activity_store::ipc {

namespace request {

struct Ping {
    bool operator==(const Ping&) const = default;
};
struct GetStatus {
    bool operator==(const GetStatus&) const = default;
};
struct Subscribe {
    std::string client_id;
    bool operator==(const Subscribe&) const = default;
};
struct Unsubscribe {
    std::string client_id;
    bool operator==(const Unsubscribe&) const = default;
};
struct StartSession {
    RaceSession session;
    bool operator==(const StartSession&) const = default;
};
struct EndSession {
    std::string session_id;
    bool operator==(const EndSession&) const = default;
};
struct GetSession {
    std::string session_id;
    bool operator==(const GetSession&) const = default;
};
struct ListSessions {
    std::int32_t limit = 0; // negative: every session
    bool operator==(const ListSessions&) const = default;
};
struct DeleteSession {
    std::string session_id;
    bool operator==(const DeleteSession&) const = default;
};
struct AddActivity {
    RaceActivityRecord activity;
    bool operator==(const AddActivity&) const = default;
};
struct QueryActivities {
    ActivityFilter filter;
    bool operator==(const QueryActivities&) const = default;
};
struct GetSessionActivities {
    std::string session_id;
    bool operator==(const GetSessionActivities&) const = default;
};
struct GetSessionStats {
    std::string session_id;
    bool operator==(const GetSessionStats&) const = default;
};
struct SetDetectionEnabled {
    bool enabled = false;
    bool operator==(const SetDetectionEnabled&) const = default;
};
struct GetDetectionStatus {
    bool operator==(const GetDetectionStatus&) const = default;
};

// Each kind lists its name and its one payload field (none for the three
// kinds without payload), the way records list theirs.
using base::json::field;
using base::json::record;
constexpr auto record_description(std::type_identity<Ping>) {
    return record<Ping>("Ping");
}
constexpr auto record_description(std::type_identity<GetStatus>) {
    return record<GetStatus>("GetStatus");
}
constexpr auto record_description(std::type_identity<Subscribe>) {
    return record<Subscribe>("Subscribe", field<&Subscribe::client_id>("client_id"));
}
constexpr auto record_description(std::type_identity<Unsubscribe>) {
    return record<Unsubscribe>("Unsubscribe", field<&Unsubscribe::client_id>("client_id"));
}
constexpr auto record_description(std::type_identity<StartSession>) {
    return record<StartSession>("StartSession", field<&StartSession::session>("session"));
}
constexpr auto record_description(std::type_identity<EndSession>) {
    return record<EndSession>("EndSession", field<&EndSession::session_id>("session_id"));
}
constexpr auto record_description(std::type_identity<GetSession>) {
    return record<GetSession>("GetSession", field<&GetSession::session_id>("session_id"));
}
constexpr auto record_description(std::type_identity<ListSessions>) {
    return record<ListSessions>("ListSessions", field<&ListSessions::limit>("limit"));
}
constexpr auto record_description(std::type_identity<DeleteSession>) {
    return record<DeleteSession>("DeleteSession", field<&DeleteSession::session_id>("session_id"));
}
constexpr auto record_description(std::type_identity<AddActivity>) {
    return record<AddActivity>("AddActivity", field<&AddActivity::activity>("activity"));
}
constexpr auto record_description(std::type_identity<QueryActivities>) {
    return record<QueryActivities>("QueryActivities", field<&QueryActivities::filter>("filter"));
}
constexpr auto record_description(std::type_identity<GetSessionActivities>) {
    return record<GetSessionActivities>("GetSessionActivities",
                                        field<&GetSessionActivities::session_id>("session_id"));
}
constexpr auto record_description(std::type_identity<GetSessionStats>) {
    return record<GetSessionStats>("GetSessionStats", field<&GetSessionStats::session_id>("session_id"));
}
constexpr auto record_description(std::type_identity<SetDetectionEnabled>) {
    return record<SetDetectionEnabled>("SetDetectionEnabled",
                                       field<&SetDetectionEnabled::enabled>("enabled"));
}
constexpr auto record_description(std::type_identity<GetDetectionStatus>) {
    return record<GetDetectionStatus>("GetDetectionStatus");
}

} // namespace request

// The fifteen kinds, in their fixed order (the order of the names in the
// unknown-kind message).
using DaemonRequest =
    std::variant<request::Ping, request::GetStatus, request::Subscribe, request::Unsubscribe,
                 request::StartSession, request::EndSession, request::GetSession, request::ListSessions,
                 request::DeleteSession, request::AddActivity, request::QueryActivities,
                 request::GetSessionActivities, request::GetSessionStats, request::SetDetectionEnabled,
                 request::GetDetectionStatus>;

// Reads the body of one frame. The error's text() is what the client is
// answered: the reader's message and " at line L column C". Up to 127 levels
// of nesting are read; skipped values are passed over at any depth.
base::json::Expected<DaemonRequest> parse_request(std::string_view body);

// The request for the log: the kind's name, and for a kind with payload
// `Kind { field: value }` with texts quoted (`GetSession { session_id: "abc" }`).
std::string debug_text(const DaemonRequest& request);

} // namespace activity_store::ipc
