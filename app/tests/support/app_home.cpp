#include "app_home.hpp"

#include "test_support/temp_folder.hpp"

#include <fstream>

namespace kerbwise::testing {

namespace fs = std::filesystem;

AppHome::AppHome() : m_folder(std::make_unique<test_support::TempFolder>()) {
    for (const char* sub : {"data", "config", "runtime", "bin"})
        fs::create_directories(root() / sub);
    fs::permissions(root() / "runtime", fs::perms::owner_all);
    std::ofstream opener(root() / "bin" / "xdg-open");
    opener << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (root() / "opened.txt").string() << "'\n";
    opener.close();
    fs::permissions(root() / "bin" / "xdg-open", fs::perms::owner_all);
}

AppHome::~AppHome() = default;

const fs::path& AppHome::root() const {
    return m_folder->path();
}

test_support::Environment AppHome::environment(const std::string& display) const {
    test_support::Environment env = test_support::current_environment();
    env["DISPLAY"] = display;
    env["XDG_DATA_HOME"] = data().string();
    env["XDG_CONFIG_HOME"] = (root() / "config").string();
    env["XDG_DATA_DIRS"] = data().string() + ":/usr/local/share:/usr/share";
    env["XDG_RUNTIME_DIR"] = (root() / "runtime").string();
    env["HOME"] = root().string();
    // The build's own daemon on the search path, where an installed program
    // finds it: a release build does not look into the build tree.
    env["PATH"] = (root() / "bin").string() + ":" + fs::path(TELVANE_PROGRAM).parent_path().string() + ":" +
                  env["PATH"];
    env["KERBWISE_LOG"] = "info,desktop=debug";
    env["NO_COLOR"] = "1";
    // The daemon the page starts reads no other run's simulator objects.
    env["KERBWISE_SHM_PREFIX"] = "kerbwise-test-" + root().filename().string() + "-";
    for (const char* inherited : {"WEBKIT_INSPECTOR_SERVER", "KERBWISE_API_BASE", "KERBWISE_SITE_BASE",
                                  "KERBWISE_UPDATE_BASE", "KERBWISE_APP_SRC_DIR", "WAYLAND_DISPLAY"})
        env.erase(inherited);
    // Not the user's own session bus, whose keyring would get the test's
    // session tokens; a test that wants a keyring gives a private one.
    env["DBUS_SESSION_BUS_ADDRESS"] = "";
    return env;
}

void AppHome::fail_opening(int exit_status) const {
    std::ofstream(root() / "bin" / "xdg-open")
        << "#!/bin/sh\necho 'xdg-open: no method available for opening' \"$1\" >&2\nexit " << exit_status
        << "\n";
}

std::vector<std::string> AppHome::opened() const {
    std::ifstream in(root() / "opened.txt");
    std::vector<std::string> addresses;
    for (std::string line; std::getline(in, line);)
        addresses.push_back(line);
    return addresses;
}

} // namespace kerbwise::testing
