#pragma once
// One message of a conversation with the assistant (table chat_messages;
// content and the two contexts are mirrored into chat_messages_fts).

#include "base/json/fields.hpp"
#include "kerbwise/database/row_rules.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace kerbwise::database {

struct ChatMessage {
    std::string id;
    std::optional<std::string> conversation_id;
    std::string role; // "assistant" marks the assistant's answers
    std::string content;
    std::optional<std::string> track_context;
    std::optional<std::string> car_context;
    std::optional<std::string> session_context;
    std::int64_t created_at = 0; // ms since the epoch
};

constexpr auto record_description(std::type_identity<ChatMessage>) {
    using base::json::field;
    using M = ChatMessage;
    return base::json::record<M>("ChatMessage", field<&M::id>("id").column("id"),
                                 field<&M::conversation_id>("conversationId").column("conversation_id"),
                                 field<&M::role>("role").column("role"),
                                 field<&M::content>("content").column("content"),
                                 field<&M::track_context>("trackContext").column("track_context"),
                                 field<&M::car_context>("carContext").column("car_context"),
                                 field<&M::session_context>("sessionContext").column("session_context"),
                                 field<&M::created_at>("createdAt").column("created_at"));
}

constexpr base::sqlite::RowRules row_rules(std::type_identity<ChatMessage>) {
    return session_db_rows;
}

} // namespace kerbwise::database
