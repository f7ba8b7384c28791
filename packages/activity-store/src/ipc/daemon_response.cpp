/*
 * Writes a DaemonResponse as one JSON object with a "type" and, for kinds that carry data, a
 * "payload". The type text comes from a table indexed by the variant's index.
 */
#include "activity_store/ipc/daemon_response.hpp"

#include "base/json/write.hpp"

#include <array>

namespace activity_store::ipc {
namespace {

// The order must follow the variant's alternatives. Only the size is tied to the variant, so
// swapped names would still compile and label responses wrongly.
constexpr std::array<std::string_view, std::variant_size_v<DaemonResponse>> kind_names = {
    "Ok", "Pong", "Error", "Status", "Session", "Sessions", "Activities", "Stats", "DetectionStatus"};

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
            // A payload member is written alone, without the kind around it; failing that, a kind
            // that is itself a record is written whole. Any other kind ends after its type.
            if constexpr (requires { kind.payload; }) {
                out += ",\"payload\":";
                base::json::write_value(out, kind.payload);
            } else if constexpr (base::json::Record<Kind>) {
                out += ",\"payload\":";
                base::json::write_value(out, kind);
            }
        },
        response);
    out += '}';
    return out;
}

} // namespace activity_store::ipc
