/*
 * Builds the JSON envelopes by joining text. A result's value is already JSON and goes in
 * unchanged, while an error or a ticket is plain text and is written as a JSON string literal.
 */
#include "bridge_answer.hpp"

#include "base/json/write.hpp"

namespace desktop::detail {

std::string answer_envelope(const base::CommandResult& result) {
    std::string envelope;
    if (result) {
        envelope = "{\"ok\":true,\"value\":" + *result + "}";
    } else {
        envelope = "{\"ok\":false,\"error\":";
        base::json::write_string(envelope, result.error());
        envelope += "}";
    }
    return envelope;
}

std::string bytes_ticket_envelope(std::string_view ticket) {
    std::string envelope = "{\"ok\":true,\"bytes\":";
    base::json::write_string(envelope, ticket);
    envelope += "}";
    return envelope;
}

} // namespace desktop::detail
