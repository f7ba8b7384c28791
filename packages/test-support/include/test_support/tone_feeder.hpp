#pragma once
// Test support: keeps a pipe-fed PulseAudio source (PulseServer's
// load_pipe_source) supplied with a quiet 440 Hz tone. In real time, a
// recording holds what was "spoken" while it ran and no backlog; as fast as
// the server reads, a recording fills up within about a second, in many
// small chunks. Mono 32-bit float at the given rate; ends with the object.

#include <atomic>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <filesystem>
#include <numbers>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace test_support {

class ToneFeeder {
  public:
    enum class Pace { RealTime, AsFastAsRead };

    ToneFeeder(const std::filesystem::path& fifo, unsigned rate, Pace pace = Pace::RealTime)
        : m_rate(rate), m_pace(pace) {
        m_fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd < 0)
            return;
        m_thread = std::thread([this] { feed(); });
    }
    ~ToneFeeder() {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
        if (m_fd >= 0)
            ::close(m_fd);
    }
    ToneFeeder(const ToneFeeder&) = delete;
    ToneFeeder& operator=(const ToneFeeder&) = delete;

    bool running() const { return m_fd >= 0; }

  private:
    // A pipe source takes whatever is written at once, so in real time the
    // tone is written at the pace a microphone delivers it: one 20 ms block
    // every 20 ms. The server leaves the pipe unread while nothing records
    // from the source; a block it does not take at once is then gone, as a
    // microphone's sound is, instead of waiting to come out of the next
    // recording as a burst. A block is smaller than PIPE_BUF, so it goes
    // whole or not at all.
    void feed() {
        std::vector<float> block(m_rate / 50);
        std::size_t frame = 0;
        auto due = std::chrono::steady_clock::now();
        while (!m_stop) {
            if (m_pace == Pace::RealTime) {
                std::this_thread::sleep_until(due);
                due += std::chrono::milliseconds(20);
            }
            for (float& sample : block)
                sample = 0.2f * static_cast<float>(
                                    std::sin(2 * std::numbers::pi * 440.0 * double(frame++) / m_rate));
            const char* bytes = reinterpret_cast<const char*>(block.data());
            const std::size_t size = block.size() * sizeof(float);
            std::size_t left = size;
            while (left > 0 && !m_stop) {
                ssize_t written = ::write(m_fd, bytes, left);
                if (written > 0) {
                    bytes += written;
                    left -= static_cast<std::size_t>(written);
                    continue;
                }
                if (m_pace == Pace::RealTime && left == size)
                    break;
                pollfd wait{m_fd, POLLOUT, 0};
                ::poll(&wait, 1, 50);
            }
        }
    }

    unsigned m_rate;
    Pace m_pace;
    int m_fd = -1;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

} // namespace test_support
