#pragma once
// A client of the daemon's socket: whole frames out, whole frames in, each
// wait bounded. The `telvane-pipe` command, the tests and the benchmarks
// talk to the daemon through it.

#include "platform/unique_fd.hpp"

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace pipe_client {

class PipeClient {
  public:
    static std::expected<PipeClient, std::string> connect(const std::filesystem::path& socket);

    // One request frame around `body`.
    std::expected<void, std::string> send(std::string_view body);
    // Bytes as they stand (for partial or oversized frames).
    std::expected<void, std::string> send_raw(std::string_view bytes);

    // The body of the next response frame; "connection closed" when the
    // daemon closed the connection first, "timed out" after `timeout`. The
    // default is far above a quiet machine's answer: a daemon held up by a
    // busy one, or by the sanitizers, can answer many seconds late.
    std::expected<std::string, std::string>
    receive(std::chrono::milliseconds timeout = std::chrono::seconds(60));

    std::expected<std::string, std::string>
    request(std::string_view body, std::chrono::milliseconds timeout = std::chrono::seconds(60));

    // Ends this side's writing; the daemon reads the end of the stream.
    void finish_sending();

    int fd() const { return m_fd.get(); }

  private:
    explicit PipeClient(platform::UniqueFd fd) : m_fd(std::move(fd)) {}
    std::expected<void, std::string> read_exactly(char* out, std::size_t size,
                                                  std::chrono::steady_clock::time_point give_up);

    platform::UniqueFd m_fd;
};

} // namespace pipe_client
