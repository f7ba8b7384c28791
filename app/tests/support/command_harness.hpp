#pragma once
// Test support: the router and runtime, with the session-token commands and
// their token, for driving command bodies as the page does; and HTTP client
// options that give up on a silent server after two seconds instead of a
// minute (the limit is averaged over curl's last seconds, so it is set high
// enough that the request's own upload does not keep it above).

#include "desktop/http_client.hpp"
#include "kerbwise/command_router.hpp"
#include "kerbwise/session_token_commands.hpp"
#include "support/command_answer.hpp"

#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace kerbwise::testing {

inline desktop::HttpClientOptions quick_client_options() {
    auto options = desktop::HttpClientOptions::following_redirects();
    options.connect_timeout = std::chrono::seconds(2);
    options.stall_bytes_per_second = 1000;
    options.stall_period = std::chrono::seconds(2);
    return options;
}

class CommandHarness {
  public:
    CommandHarness() {
        EXPECT_TRUE(provide_session_token_commands(router, session_token, make_pending_deep_link()));
    }

    // Starts a call; its answer comes through the slot.
    desktop::testing::AnswerSlot start(std::string name, nlohmann::json args = nlohmann::json::object()) {
        desktop::testing::AnswerSlot slot;
        desktop::CommandCall call{std::move(name), std::move(args), "main", slot.responder()};
        EXPECT_TRUE(router.invoke(runtime, call));
        return slot;
    }

    base::CommandResult invoke(std::string name, nlohmann::json args = nlohmann::json::object()) {
        return start(std::move(name), std::move(args)).wait();
    }

    void sign_in(const std::string& token) {
        ASSERT_EQ(invoke("set_auth_token", {{"token", token}}), "null");
    }

    desktop::AsyncRuntime runtime;
    std::shared_ptr<SessionToken> session_token = std::make_shared<SessionToken>();
    AppCommandRouter router;
};

// Whether the slot is still without an answer after the window thread had
// a moment to deliver one.
inline bool still_waiting(const desktop::testing::AnswerSlot& slot) {
    (void)slot.wait(std::chrono::milliseconds(150));
    return !slot.value->has_value();
}

} // namespace kerbwise::testing
