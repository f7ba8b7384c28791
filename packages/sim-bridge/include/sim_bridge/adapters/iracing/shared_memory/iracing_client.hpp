#pragma once
// The connection to the running simulator's shared memory: the memory's
// object, the data-valid event and the reader over them, with the liveness
// rule. The reader copies what it reads through the object's descriptor,
// never out of its mapping: the simulator's side may cut the object at any
// moment, and a read of a mapping past the object's end faults.
//
// Under Wine or Proton a bridge of its own exposes the simulator's memory as
// the POSIX object this client opens, and it need not provide the event as
// well: with the memory there and no event, the client reads the memory by
// polling it at the simulator's tick rate (the header's `tickRate`).

#include "platform/named_event.hpp"
#include "platform/shared_memory.hpp"
#include "sim_bridge/adapters/iracing/iracing_timing.hpp"
#include "sim_bridge/adapters/iracing/shared_memory/memory_reader.hpp"

#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace sim_bridge::adapters::iracing::shared_memory {

struct ReaderError {
    enum class Kind { VersionMismatch, Cancelled, TimedOut };
    Kind kind;
    std::string message;
};

class IRacingClient {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;

    // Opens the memory and the event, retrying every `open_retry` while the
    // memory is missing (and, for one more look, the event), then waits until
    // the memory is marked connected (at most `event_wait` on the event, or
    // one tick without it, between looks) and checks the version. A simulator
    // that restarts meanwhile is followed: each look opens the names afresh.
    // Fails on a version other than 2 ("iRacing SDK version mismatch:
    // expected 2, received 1"), when stopped, and once the timing's clock
    // reaches `give_up` (when given), releasing everything it had opened.
    static std::expected<IRacingClient, ReaderError> open(const IRacingTiming& timing, std::stop_token stop,
                                                          std::optional<TimePoint> give_up = std::nullopt);

    // The memory is still the one opened, at its size, marked connected, and
    // the tick count advanced less than `liveness` ago (true while no advance
    // has been seen yet).
    bool is_connected();

    // MemoryReader::take, noting when the tick advanced, once the memory is
    // found still the one opened at its size: a simulator's side that cuts,
    // grows or replaces it ends the connection (logged once), and the memory
    // is not read again. A cut during the take itself is found by the take,
    // whose copies through the object's descriptor come short (never fault),
    // and ends the connection the same way. A memory that stops reading
    // as laid out is logged when it does, and again when it reads again.
    std::optional<SimState> take_next_state();

    // Repeats the take (done on a state), the connection test (nothing when
    // it fails) and a pause until the simulator may have written its next
    // tick. Nothing only when the simulator is gone or `stop` is requested.
    // The look comes before the judgement: a reader that was held up itself
    // (its process stopped, the machine suspended) judges the simulator by
    // the ticks it finds when it looks again.
    std::optional<SimState> wait_for_next_state(std::stop_token stop);

    // Whether the client waits on the data-valid event (or polls without one).
    bool has_event() const { return m_event.has_value(); }

  private:
    IRacingClient(std::unique_ptr<const platform::SharedMemory> memory, MemoryReader reader,
                  std::optional<platform::NamedEvent> event, const IRacingTiming& timing)
        : m_memory(std::move(memory)), m_event(std::move(event)), m_reader(std::move(reader)),
          m_timing(timing) {}

    void pause(std::stop_token stop) const;
    // Whether the memory is still the one opened, at its size;
    // `looked_for_ticks` says the caller found no new tick, the sign of a
    // memory replaced.
    bool memory_unchanged(bool looked_for_ticks);
    // Ends the connection for a memory now of `size` bytes (unknown: none).
    void memory_resized(std::optional<std::size_t> size);
    // Ends the connection for a memory a copy found ending at `end`.
    void memory_cut(std::size_t end);
    void note_readability(const MemoryReader::Take& take);

    // Held apart: m_reader's source refers to it while the client moves.
    std::unique_ptr<const platform::SharedMemory> m_memory;
    std::optional<platform::NamedEvent> m_event;
    MemoryReader m_reader; // through m_memory's descriptor
    IRacingTiming m_timing;
    std::optional<std::chrono::steady_clock::time_point> m_last_advance;
    bool m_memory_changed = false;
    std::optional<MemoryReader::Unreadable::Part> m_unreadable; // as last logged
};

} // namespace sim_bridge::adapters::iracing::shared_memory
