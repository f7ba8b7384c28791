#pragma once
// Benchmarks that show windows need a display: without one they start a
// private Xvfb screen for their run.

#include "test_support/temp_folder.hpp"
#include "test_support/xvfb_server.hpp"

#include <cstdlib>
#include <optional>

namespace kerbwise::bench {

class BenchDisplay {
  public:
    BenchDisplay() {
        if (std::getenv("DISPLAY"))
            return;
        m_folder.emplace("kerbwise-bench-display");
        m_server.emplace(m_folder->path() / "xvfb.log");
        if (m_server->ready())
            ::setenv("DISPLAY", m_server->name().c_str(), 1);
    }

  private:
    std::optional<test_support::TempFolder> m_folder;
    std::optional<test_support::XvfbServer> m_server;
};

} // namespace kerbwise::bench
