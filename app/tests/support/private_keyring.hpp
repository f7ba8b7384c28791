#pragma once
// Test support: a desktop keyring of the test's own. A private session bus
// (dbus-run-session) carries a gnome-keyring-daemon that serves secrets from
// a login keyring in a temporary folder, unlocked with a fixed password on
// its standard input, so no prompt ever shows. The bus, the daemon and their
// files end with the object (the whole process group is stopped). The test
// process becomes the reaper of its orphans, so that the bus and the daemon,
// left behind by dbus-run-session, are reaped here and not left as zombies.

#include "test_support/child_process.hpp"
#include "test_support/eventually.hpp"
#include "test_support/temp_folder.hpp"

#include <fcntl.h>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kerbwise::testing {

class PrivateKeyring {
  public:
    PrivateKeyring() {
        ::prctl(PR_SET_CHILD_SUBREAPER, 1);
        const auto& root = m_dir.path();
        std::filesystem::create_directories(root / "runtime");
        std::filesystem::permissions(root / "runtime", std::filesystem::perms::owner_all);
        std::ofstream(root / "password") << "kerbwise-test";
        std::ofstream(root / "start.sh")
            << "printf '%s\\n' \"$DBUS_SESSION_BUS_ADDRESS\" > '" << (root / "bus-address.tmp").string()
            << "'\n"
            << "mv '" << (root / "bus-address.tmp").string() << "' '" << (root / "bus-address").string()
            << "'\n"
            << "exec gnome-keyring-daemon --foreground --unlock --components=secrets\n";
        test_support::Environment env = test_support::current_environment();
        env["HOME"] = root.string();
        env["XDG_DATA_HOME"] = (root / "data").string();
        env["XDG_CONFIG_HOME"] = (root / "config").string();
        env["XDG_RUNTIME_DIR"] = (root / "runtime").string();
        env.erase("DBUS_SESSION_BUS_ADDRESS");
        spawn({"dbus-run-session", "--", "sh", (root / "start.sh").string()}, env);
        m_ready = m_group > 0 &&
                  test_support::eventually([&] { return std::filesystem::exists(root / "bus-address"); }) &&
                  read_address() && test_support::eventually([&] { return serves_secrets(); });
    }
    ~PrivateKeyring() {
        if (m_group <= 0)
            return;
        ::kill(-m_group, SIGTERM);
        if (!reaped(std::chrono::seconds(5))) {
            ::kill(-m_group, SIGKILL);
            reaped(std::chrono::seconds(5));
        }
    }
    PrivateKeyring(const PrivateKeyring&) = delete;
    PrivateKeyring& operator=(const PrivateKeyring&) = delete;

    bool ready() const { return m_ready; }
    // The value for DBUS_SESSION_BUS_ADDRESS of the programs that use it.
    const std::string& bus_address() const { return m_address; }
    std::string log() const {
        std::ifstream in(m_dir.path() / "keyring.log");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

  private:
    void spawn(std::vector<std::string> argv, const test_support::Environment& env) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, (m_dir.path() / "password").c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, (m_dir.path() / "keyring.log").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        std::vector<char*> args;
        for (auto& arg : argv)
            args.push_back(arg.data());
        args.push_back(nullptr);
        std::vector<std::string> env_text;
        for (const auto& [name, value] : env)
            env_text.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (auto& entry : env_text)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        pid_t pid = -1;
        if (posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), envp.data()) == 0)
            m_group = pid;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
    }

    bool read_address() {
        std::ifstream in(m_dir.path() / "bus-address");
        std::getline(in, m_address);
        return !m_address.empty();
    }

    bool serves_secrets() const {
        return test_support::run_and_read(
                   "dbus-send --bus='" + m_address +
                   "' --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                   "org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>&1")
                   .find("boolean true") != std::string::npos;
    }

    // A process of the group that has not ended (zombies have: the bus and
    // the daemon are reaped by whoever inherits them, not by this process).
    bool group_alive() const {
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            std::ifstream in(entry.path() / "stat");
            std::string stat;
            if (!std::getline(in, stat))
                continue;
            auto close = stat.rfind(')');
            if (close == std::string::npos)
                continue;
            std::istringstream fields(stat.substr(close + 2));
            char state = 0;
            pid_t parent = 0, group = 0;
            fields >> state >> parent >> group;
            if (group == m_group && state != 'Z')
                return true;
        }
        return false;
    }

    // Waits for every process of the group to end.
    bool reaped(std::chrono::milliseconds limit) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            while (::waitpid(-m_group, nullptr, WNOHANG) > 0) {
            }
            if (!group_alive())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    test_support::TempFolder m_dir;
    pid_t m_group = -1;
    std::string m_address;
    bool m_ready = false;
};

} // namespace kerbwise::testing
