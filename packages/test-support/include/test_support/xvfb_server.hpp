#pragma once
// Test support: an X server of the test's own (Xvfb, one 1280×1024 screen of
// 24-bit colour, no TCP), started at once; its display is named once the
// server has one. Ended with the object.

#include "test_support/child_process.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace test_support {

class XvfbServer {
  public:
    // The server writes its log to `log_file`.
    explicit XvfbServer(const std::filesystem::path& log_file);

    bool ready() const { return !m_name.empty(); }
    // ":<number>"; empty when the server did not start.
    const std::string& name() const { return m_name; }

  private:
    std::optional<ChildProcess> m_server;
    std::string m_name;
};

} // namespace test_support
