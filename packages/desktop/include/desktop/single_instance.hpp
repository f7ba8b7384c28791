#pragma once
// One running instance per user. The first instance holds a lock file and
// listens on a Unix socket, both in a private per-user folder; a second
// start connects, hands over its arguments and working folder as one frame
// (a 4-byte little-endian length, then JSON), waits until the running
// instance has handled them and ends. The socket is mode 0600 in a 0700
// folder, and every peer's uid is checked, so no other account can pass in a
// forged sign-in link.

#include "platform/unique_fd.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace desktop {

struct Handover {
    std::vector<std::string> argv; // the program path first
    std::string cwd;
};

inline constexpr std::size_t max_handover_bytes = 1 << 20;

std::vector<std::uint8_t> encode_handover(const Handover& handover);
// The JSON of one frame (after the length).
std::expected<Handover, std::string> decode_handover(std::string_view json);

// $XDG_RUNTIME_DIR/<identifier> when the runtime folder is usable, else
// <local data>/<identifier>/run; made private (platform::make_private_directory).
// The lock is platform::FileLock on "instance.lock" in it.
std::expected<std::filesystem::path, std::string> single_instance_dir(std::string_view identifier);

// Accepts hand-overs on the GLib main context of the calling thread and
// passes each to the callback there; the sender is answered once the
// callback has returned.
class HandoverServer {
  public:
    using Callback = std::function<void(Handover)>;

    static std::expected<std::unique_ptr<HandoverServer>, std::string>
    start(const std::filesystem::path& socket, Callback callback);
    ~HandoverServer();
    HandoverServer(const HandoverServer&) = delete;
    HandoverServer& operator=(const HandoverServer&) = delete;

    struct Connection;

  private:
    HandoverServer() = default;
    void accept_ready();
    void drop(Connection* connection);

    std::filesystem::path m_path;
    platform::UniqueFd m_fd;
    unsigned m_source = 0;
    Callback m_callback;
    std::vector<std::unique_ptr<Connection>> m_connections;
};

// Sends the hand-over and waits for the running instance's answer, all of
// it within `timeout`: "the running instance did not answer within N ms"
// when it accepts, reads or answers too late.
std::expected<void, std::string> hand_over(const std::filesystem::path& socket, const Handover& handover,
                                           std::chrono::milliseconds timeout);

} // namespace desktop
