#pragma once
// Test support: the local-storage texts in which the main page keeps its
// state, for seeding an application under test (AppOptions::local_storage):
// a stored sign-in under "norvella_auth", and a persisted store such as
// "norvella-conversations" ({"state": …, "version": …}) with the
// conversations in it.

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>

namespace kerbwise::testing {

inline constexpr const char* stored_sign_in_key = "norvella_auth";
inline constexpr const char* conversations_key = "norvella-conversations";

// A sign-in the page restores at its start: valid for the given time from now.
inline std::string stored_sign_in(const std::string& token, const nlohmann::json& user,
                                  std::chrono::minutes valid_for = std::chrono::hours(1)) {
    auto expires = std::chrono::system_clock::now() + valid_for;
    auto expires_ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(expires.time_since_epoch()).count();
    return nlohmann::json{{"user", user}, {"token", token}, {"expiresAt", expires_ms}}.dump();
}

// A persisted store's stored text: its persisted members and their version.
inline std::string persisted_store(const nlohmann::json& state, int version) {
    return nlohmann::json{{"state", state}, {"version", version}}.dump();
}

// A message of a stored conversation, in the general channel from the default character.
inline nlohmann::json stored_message(const std::string& id, const std::string& role,
                                     const std::string& content, long long timestamp) {
    return {{"id", id},           {"role", role},           {"channel", "general"},
            {"content", content}, {"timestamp", timestamp}, {"characterId", "vector"}};
}

// A stored conversation, made when its first message came and updated with its last.
inline nlohmann::json stored_conversation(const std::string& id, const std::string& title,
                                          const nlohmann::json& messages) {
    return {{"id", id},
            {"title", title},
            {"createdAt", messages.front()["timestamp"]},
            {"updatedAt", messages.back()["timestamp"]},
            {"messages", messages}};
}

// The conversations store's state with that conversation as its only and current one.
inline nlohmann::json conversations_state(const nlohmann::json& conversation) {
    return {{"conversations", nlohmann::json::array({conversation})}, {"currentConversation", conversation}};
}

} // namespace kerbwise::testing
