#pragma once
// One client of the daemon's socket, served on a thread of its own with
// blocking reads and writes: a request arrives, the thread wakes, answers and
// waits for the next one, with nothing handed between threads.
//
// A frame's bytes are kept as they arrive, never sized by the length it
// announces. The first request must be whole within the frame deadline of
// the connection's accept, and every later frame within the deadline of its
// own first byte. Between requests a client may wait as long as it likes (a
// subscriber waits for events): only its client or the server's stop ends it.

#include "daemon_state.hpp"

#include <atomic>
#include <chrono>

namespace telvane {

// Serves the connected `socket` (which the caller owns and closes afterwards)
// until the client goes, a read or write fails, a length is over the limit or
// a frame misses its deadline (the first one counted from `accepted_at`). A
// bad body is answered with Error and the connection stays. Subscriptions the
// client still holds are counted out at the end. Once `server_closing` is
// set, the end of the connection (the server shut it down) is not logged.
void serve_client(int socket, DaemonState& state, std::chrono::milliseconds frame_deadline,
                  std::chrono::steady_clock::time_point accepted_at, const std::atomic<bool>& server_closing);

} // namespace telvane
