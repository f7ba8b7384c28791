#pragma once
// The connection to the running simulator's shared memory: the mapping, the
// data-valid event and the reader over them, with the liveness rule.

#include "platform/named_event.hpp"
#include "platform/shared_memory.hpp"
#include "sim_bridge/adapters/iracing/iracing_timing.hpp"
#include "sim_bridge/adapters/iracing/shared_memory/memory_reader.hpp"

#include <chrono>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>

namespace sim_bridge::adapters::iracing::shared_memory {

struct ReaderError {
    enum class Kind { VersionMismatch, Cancelled };
    Kind kind;
    std::string message;
};

class IRacingClient {
  public:
    // Opens the memory and the event, retrying every `open_retry` while
    // either is missing, then waits until the memory is marked connected
    // (at most `event_wait` on the event between looks) and checks the
    // version. A simulator that restarts meanwhile is followed: each look
    // opens the names afresh. No time limit; fails on a version other than 2
    // ("iRacing SDK version mismatch: expected 2, received 1") and when
    // stopped, releasing everything it had opened.
    static std::expected<IRacingClient, ReaderError> open(const IRacingTiming& timing, std::stop_token stop);

    // Marked connected, and the tick count advanced less than `liveness` ago
    // (true while no advance has been seen yet).
    bool is_connected() const;

    // MemoryReader::take, noting when the tick advanced.
    std::optional<SimState> take_next_state();

    // Repeats the connection test (nothing when it fails), the take (done on
    // a state) and a wait on the event. Nothing only when the simulator is
    // gone or `stop` is requested.
    std::optional<SimState> wait_for_next_state(std::stop_token stop);

  private:
    IRacingClient(platform::SharedMemory memory, platform::NamedEvent event, const IRacingTiming& timing)
        : m_memory(std::move(memory)), m_event(std::move(event)), m_reader(m_memory.bytes()),
          m_timing(timing) {}

    platform::SharedMemory m_memory;
    platform::NamedEvent m_event;
    MemoryReader m_reader; // over m_memory, whose address moves with it
    IRacingTiming m_timing;
    std::optional<std::chrono::steady_clock::time_point> m_last_advance;
};

} // namespace sim_bridge::adapters::iracing::shared_memory
