#include "activity_store/ipc/daemon_response.hpp"

#include "base/json/write.hpp"

#include <array>

namespace activity_store::ipc {
namespace {

constexpr std::array<std::string_view, std::variant_size_v<DaemonResponse>> kind_names = {
    "Ok", "Pong", "Error", "Status", "Session", "Sessions", "Activities", "Stats", "DetectionStatus"};

void write_payload(std::string& out, const response::Error& error) {
    out += "{\"message\":";
    base::json::write_string(out, error.message);
    out += '}';
}
void write_payload(std::string& out, const response::Status& status) {
    base::json::write_value(out, status.report);
}
void write_payload(std::string& out, const response::Session& session) {
    base::json::write_value(out, session.session);
}
void write_payload(std::string& out, const response::Sessions& sessions) {
    base::json::write_value(out, sessions.sessions);
}
void write_payload(std::string& out, const response::Activities& activities) {
    base::json::write_value(out, activities.activities);
}
void write_payload(std::string& out, const response::Stats& stats) {
    base::json::write_value(out, stats.stats);
}
void write_payload(std::string& out, const response::DetectionStatus& status) {
    base::json::write_value(out, status.report);
}

} // namespace

std::string_view kind_name(const DaemonResponse& response) {
    return kind_names[response.index()];
}

std::string serialize_response(const DaemonResponse& response) {
    std::string out;
    out.reserve(128);
    out += "{\"type\":\"";
    out += kind_name(response);
    out += '"';
    std::visit(
        [&](const auto& kind) {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (!std::is_same_v<Kind, response::Ok> && !std::is_same_v<Kind, response::Pong>) {
                out += ",\"payload\":";
                write_payload(out, kind);
            }
        },
        response);
    out += '}';
    return out;
}

} // namespace activity_store::ipc
