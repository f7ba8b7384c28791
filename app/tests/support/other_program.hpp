#pragma once
// Test support: another program's window on the test's X display, as the
// simulator's is while the driver drives; it ends with the object.

#include "test_support/busy_machine_budget.hpp"
#include "test_support/child_process.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace kerbwise::testing {

class OtherProgram {
  public:
    OtherProgram(const test_support::Environment& env, const std::filesystem::path& folder) {
        if (auto started = test_support::ChildProcess::start(
                {"xmessage", "-geometry", "640x480+200+200", "-name", "simulator", "simulator stand-in"},
                {.environment = env, .log_file = folder / "simulator.log"}))
            m_process.emplace(std::move(*started));
        std::string found =
            test_support::run_and_read("DISPLAY=" + env.at("DISPLAY") + " timeout " +
                                       std::to_string(test_support::busy_machine_budget.count()) +
                                       " xdotool search --sync --classname simulator");
        try {
            m_window = std::stoul(found);
        } catch (...) {
            m_window = 0;
        }
    }

    unsigned long window() const { return m_window; }

  private:
    std::optional<test_support::ChildProcess> m_process;
    unsigned long m_window = 0;
};

} // namespace kerbwise::testing
