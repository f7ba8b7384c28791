#pragma once
// One call of a named command from a page: its name, its JSON arguments, the
// label of the window whose web view delivered it, and the responder through
// which the answer goes back to the waiting promise.

#include "base/command_result.hpp"

#include <exception>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace desktop {

class App;

// Answers a call once, from any thread; the answer is handed to the page on
// the window thread. A call whose every copy of the responder is dropped
// without an answer is answered with an error, so no promise waits forever.
class Responder {
  public:
    using Deliver = std::move_only_function<void(base::CommandResult)>;

    Responder() = default;
    explicit Responder(Deliver deliver);

    void respond(base::CommandResult result) const;
    bool answered() const;

  private:
    struct State;
    std::shared_ptr<State> m_state;
};

struct CommandCall {
    std::string name; // for plugin commands, without "plugin:<name>|"
    nlohmann::json args = nlohmann::json::object();
    std::string window_label;
    Responder responder;

    void respond(base::CommandResult result) const { responder.respond(std::move(result)); }
};

// Takes a call (true) and answers it now or later, or leaves it (false).
using CommandHandler = std::function<bool(App&, CommandCall&)>;

// The body's answer, or that failure when it throws.
base::CommandResult run_guarded(std::string_view name, const std::function<base::CommandResult()>& body);

} // namespace desktop
