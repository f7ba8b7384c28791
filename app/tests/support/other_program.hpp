#pragma once
// Test support: another program's window on the test's X display, as the
// simulator's is while the driver drives; it ends with the object.

#include "child_process.hpp"

#include <filesystem>
#include <string>

namespace kerbwise::testing {

class OtherProgram {
  public:
    OtherProgram(const Environment& env, const std::filesystem::path& folder)
        : m_process({"xmessage", "-geometry", "640x480+200+200", "-name", "simulator", "simulator stand-in"},
                    env, folder / "simulator.log") {
        std::string found = run_and_read("DISPLAY=" + env.at("DISPLAY") +
                                         " timeout 10 xdotool search --sync --classname simulator");
        try {
            m_window = std::stoul(found);
        } catch (...) {
            m_window = 0;
        }
    }

    unsigned long window() const { return m_window; }

  private:
    ChildProcess m_process;
    unsigned long m_window = 0;
};

} // namespace kerbwise::testing
