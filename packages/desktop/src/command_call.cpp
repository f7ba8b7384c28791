/*
 * Delivers a command's answer at most once, by way of the main thread. Copies of a Responder share
 * one State, and the first respond takes the deliverer out under the lock, so later ones find none
 * and return. If the last copy goes while the deliverer is still there, the State's destructor
 * sends a refusal, so the caller is not left waiting.
 */
#include "desktop/command_call.hpp"

#include "desktop/main_thread.hpp"

#include <atomic>
#include <mutex>

namespace desktop {

namespace {
constexpr std::string_view unanswered_message = "The command ended without an answer";
}

struct Responder::State {
    std::mutex mutex;
    Deliver deliver;
    std::atomic<bool> answered{false};

    ~State() {
        if (deliver)
            run_on_main_thread([deliver = std::move(deliver)]() mutable {
                deliver(base::refuse(std::string(unanswered_message)));
            });
    }
};

Responder::Responder(Deliver deliver) : m_state(std::make_shared<State>()) {
    m_state->deliver = std::move(deliver);
}

void Responder::respond(base::CommandResult result) const {
    if (!m_state)
        return;
    Deliver deliver;
    {
        std::lock_guard lock(m_state->mutex);
        if (!m_state->deliver)
            return;
        deliver = std::move(m_state->deliver);
        // Cleared outright rather than relying on the move to empty it: this null is what later
        // calls and the destructor test.
        m_state->deliver = nullptr;
        m_state->answered = true;
    }
    // The deliverer owns window-thread objects, so it runs and dies there.
    run_on_main_thread(
        [deliver = std::move(deliver), result = std::move(result)]() mutable { deliver(std::move(result)); });
}

bool Responder::answered() const {
    return m_state && m_state->answered;
}

base::CommandResult run_guarded(std::string_view name, const std::function<base::CommandResult()>& body) {
    try {
        // An exception from the body becomes a refusal that is built from the command's name.
        return body();
    } catch (...) {
        return base::refuse(base::command_failed_message(name, std::current_exception()));
    }
}

} // namespace desktop
