#pragma once
// Test support: a PulseAudio server of the test's own, in a private runtime
// folder, with one null output and no capture device until the test loads
// one. The test process's clients reach it (and only it) through
// PULSE_SERVER; pactl drives it. Ended with the object.

#include "test_support/child_process.hpp"
#include "test_support/eventually.hpp"
#include "test_support/scoped_env.hpp"
#include "test_support/temp_folder.hpp"

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

namespace test_support {

class PulseServer {
  public:
    PulseServer()
        : m_server_address("unix:" + (m_dir.path() / "native").string()),
          m_client_server("PULSE_SERVER", m_server_address),
          m_client_config("PULSE_CLIENTCONFIG", (m_dir.path() / "client.conf").string()) {
        std::ofstream(m_dir.path() / "client.conf") << "autospawn = no\n";
        std::ofstream(m_dir.path() / "server.pa")
            << "load-module module-native-protocol-unix auth-anonymous=1 socket="
            << (m_dir.path() / "native").string() << "\nload-module module-null-sink sink_name=speakers\n";
        Environment env = current_environment();
        for (const char* name :
             {"HOME", "XDG_RUNTIME_DIR", "PULSE_RUNTIME_PATH", "XDG_CONFIG_HOME", "PULSE_STATE_PATH"})
            env[name] = m_dir.path().string();
        auto server = ChildProcess::start({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                           "--disallow-exit", "--use-pid-file=no", "--log-target=stderr",
                                           "-F", (m_dir.path() / "server.pa").string()},
                                          {.environment = env, .log_file = m_dir.path() / "server.log"});
        if (server)
            m_server.emplace(std::move(*server));
        m_ready = m_server && eventually([&] {
                      return m_server->running() && pactl("info").find("Server Name") != std::string::npos;
                  });
    }

    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    bool ready() const { return m_ready; }
    std::string log() const { return m_server ? m_server->output() : std::string(); }
    const std::filesystem::path& dir() const { return m_dir.path(); }

    // pactl's output for these arguments (already quoted for the shell).
    std::string pactl(const std::string& arguments) const {
        return run_and_read("PULSE_SERVER='" + m_server_address + "' pactl " + arguments + " 2>&1");
    }

    // A capture device fed from a FIFO the module creates: 32-bit float
    // samples written to `fifo` come out of the device as they are.
    std::optional<int> load_pipe_source(const std::string& name, const std::string& description,
                                        unsigned rate, unsigned channels) const {
        auto answer =
            pactl("load-module module-pipe-source source_name=" + name + " file=" + fifo(name).string() +
                  " format=float32le rate=" + std::to_string(rate) + " channels=" + std::to_string(channels) +
                  R"( "source_properties=\"device.description=')" + description + R"('\"")");
        try {
            return std::stoi(answer);
        } catch (...) {
            return std::nullopt;
        }
    }

    std::filesystem::path fifo(const std::string& source) const { return m_dir.path() / (source + ".fifo"); }

    // Source outputs (recording streams) the server has now.
    int recording_streams() const {
        auto text = pactl("list short source-outputs");
        int lines = 0;
        for (char c : text)
            lines += c == '\n';
        return lines;
    }

  private:
    TempFolder m_dir;
    std::string m_server_address;
    ScopedEnv m_client_server;
    ScopedEnv m_client_config;
    std::optional<ChildProcess> m_server;
    bool m_ready = false;
};

} // namespace test_support
