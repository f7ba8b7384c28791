#pragma once
// The recorder's writes to the store, in the order they were made. A write
// the store cannot take now (its disk full, the file read-only, another
// program's write lock held past the busy timeout) is kept in memory, and
// every later write waits behind it, so that a session's row always comes
// before its activities and its end. The kept writes are made again, in
// order, once a retry period has passed since the last try; a write refused
// for what it holds (a constraint) is given up with its error line.
//
// Activities are kept at most `max_kept_activities`; past that the oldest
// activity that is not a lap is given up first, then the oldest lap. Session
// rows and ends are always kept: there are two a session. An activity kept
// again under the same id (ids are derived from the content) is merged into
// the kept one as the store would merge it, so nothing is written twice.

#include "activity_store/models/race_activity_record.hpp"
#include "activity_store/models/race_session.hpp"
#include "daemon_state.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <string>
#include <variant>

namespace telvane {

struct KeptWritesLimits {
    std::chrono::milliseconds retry_period{1000};
    std::size_t max_kept_activities = 10000;
};

// A session's end, as the store writes it.
struct SessionEndWrite {
    std::string session_id;
    std::string ended_at; // RFC 3339
};

using StoreWrite =
    std::variant<activity_store::RaceSession, activity_store::RaceActivityRecord, SessionEndWrite>;

enum class WriteOutcome {
    Written, // in the store now
    Kept,    // in memory until the store takes it
    Refused, // given up: the store refused what it holds
};

class KeptWrites {
  public:
    using Clock = std::chrono::steady_clock;
    // Called with each session whose row is written, now or later.
    using SessionStored = std::function<void(const activity_store::RaceSession&)>;

    KeptWrites(DaemonState& state, KeptWritesLimits limits, SessionStored session_stored);

    // Made now when nothing is kept, else kept behind the kept writes.
    // A stored activity is logged and published as detected.
    WriteOutcome write(StoreWrite write);

    // The kept writes made again, in order, once the retry period has passed
    // since the last try; they stop at the first the store cannot take.
    void retry();

    // The last try before the daemon stops; what the store does not take is lost, and said so.
    void retry_before_stop();

    bool holds_writes() const { return !m_kept.empty(); }

  private:
    WriteOutcome attempt(const StoreWrite& write);
    void keep(StoreWrite write);
    void make_kept_writes();
    void give_up_one_activity();

    DaemonState& m_state;
    KeptWritesLimits m_limits;
    SessionStored m_session_stored;
    std::list<StoreWrite> m_kept;
    std::size_t m_kept_activities = 0;
    std::size_t m_written_since_kept = 0;
    std::string m_last_failure; // the last failed write's error line
    Clock::time_point m_last_try;
};

} // namespace telvane
