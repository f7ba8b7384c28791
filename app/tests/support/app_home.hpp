#pragma once
// Test support: a private home for one application under test: its data,
// configuration and runtime folders, a search path whose xdg-open stands in
// for the system's browser (it notes what it was asked to open), and the
// environment that points the program at all of them. Removed with the object.

#include "test_support/child_process.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace test_support {
class TempFolder;
}

namespace kerbwise::testing {

class AppHome {
  public:
    AppHome();
    ~AppHome();
    AppHome(const AppHome&) = delete;
    AppHome& operator=(const AppHome&) = delete;

    const std::filesystem::path& root() const;
    std::filesystem::path data() const { return root() / "data"; } // XDG_DATA_HOME

    // The environment of a program of this home on that X display: the
    // folders above, logs without colour at debug level for the desktop
    // layer (whose lines the harness reads), and simulator names of its own.
    test_support::Environment environment(const std::string& display) const;

    // Every address the stand-in xdg-open was asked to open, in order.
    std::vector<std::string> opened() const;
    // From now on the stand-in fails as an xdg-open without a browser to
    // start does: it notes nothing and ends with that exit status.
    void fail_opening(int exit_status) const;

  private:
    std::unique_ptr<test_support::TempFolder> m_folder;
};

} // namespace kerbwise::testing
