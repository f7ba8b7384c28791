#pragma once
// Test support: a responder whose answer the test awaits by running the
// default GLib main context (the "window thread" of a test).

#include "desktop/command_call.hpp"
#include "test_support/busy_machine_budget.hpp"

#include <chrono>
#include <glib.h>
#include <memory>
#include <optional>

namespace desktop::testing {

struct AnswerSlot {
    std::shared_ptr<std::optional<base::CommandResult>> value =
        std::make_shared<std::optional<base::CommandResult>>();

    Responder responder() const {
        return Responder([value = value](base::CommandResult result) { *value = std::move(result); });
    }

    // The answer, once delivered; an error text when none came in time.
    base::CommandResult wait(std::chrono::milliseconds timeout = test_support::busy_machine_budget) const {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!value->has_value() && std::chrono::steady_clock::now() < deadline)
            if (!g_main_context_iteration(nullptr, FALSE))
                g_usleep(500);
        if (!value->has_value())
            return base::refuse("no answer in time");
        return **value;
    }
};

} // namespace desktop::testing
