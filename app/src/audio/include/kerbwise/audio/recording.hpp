#pragma once
// One recording's own signals. Every recording has its own stop signal and
// its own end, so that a quick stop-then-start never leaves the previous
// capture running, and a monitor that is still draining the previous
// recording's chunks never adds them to the next recording's samples.

#include "kerbwise/audio/one_shot_event.hpp"

#include <atomic>
#include <stop_token>

namespace kerbwise::audio {

class Recording {
  public:
    // Ends this recording's capture; its later buffers are dropped.
    void stop() { m_stop.request_stop(); }
    std::stop_token stop_token() const { return m_stop.get_token(); }
    bool stopped() const { return m_stop.stop_requested(); }

    // Read and changed only while the shared sample buffer is locked: true
    // until a later recording empties the buffer for its own samples.
    bool owns_buffer() const { return m_owns_buffer.load(); }
    void give_up_buffer() { m_owns_buffer.store(false); }

    // The capture thread and the monitor each call this once at their end;
    // after both, no chunk of this recording reaches the buffer any more.
    void part_ended() {
        if (m_running_parts.fetch_sub(1) == 1)
            m_ended.set();
    }
    OneShotEvent& ended() { return m_ended; }

  private:
    std::stop_source m_stop;
    std::atomic<bool> m_owns_buffer{true};
    std::atomic<int> m_running_parts{2};
    OneShotEvent m_ended;
};

} // namespace kerbwise::audio
