#pragma once
// Test support: the local-storage texts in which the main page keeps its
// state, for seeding an application under test (AppOptions::local_storage):
// a stored sign-in under "norvella_auth", and a persisted store such as
// "norvella-conversations" ({"state": …, "version": …}).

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

} // namespace kerbwise::testing
