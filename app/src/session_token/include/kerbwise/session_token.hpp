#pragma once
// The driver's session token for the maker's server, as the page handed it
// over after sign-in, and the deep link a second start left for the page.
// Modules that keep a copy of the token (the assistant's chat settings), or
// anything else that must not outlive a sign-in, say how to forget it:
// signing out clears the token and every copy.
//
// Lock rule: the token before the state of any module that reads it and
// before the pending link, and nothing waits for the token while holding
// either.

#include "kerbwise/shared_state.hpp"

#include <asio/awaitable.hpp>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kerbwise {

struct SessionToken {
    // Runs with the token locked, on sign-out.
    using ForgetCopy = std::function<asio::awaitable<void>()>;

    Shared<std::optional<std::string>> value = make_shared_state<std::optional<std::string>>();
    // Registered while the program starts, before the first command runs.
    std::vector<ForgetCopy> copies;
};

using PendingDeepLink = Shared<std::optional<std::string>>;

inline PendingDeepLink make_pending_deep_link() {
    return make_shared_state<std::optional<std::string>>();
}

asio::awaitable<void> store_pending_deep_link(PendingDeepLink slot, std::string link);

} // namespace kerbwise
