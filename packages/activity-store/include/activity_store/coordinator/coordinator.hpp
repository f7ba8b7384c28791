#pragma once
// The detector election between the application processes that share
// `activities.db`. One of them at a time records into the shared store: the
// detector. The role is a lease in the `coordinator` table's one row (key
// "detector", the holder's instance id, the time of its last renewal in Unix
// seconds). The holder renews it every 5 seconds; any other instance takes
// it over once the renewal is more than 15 seconds old.
//
// Between processes nothing spans the read and the claim: two instances that
// find the role free at the same moment both claim it, the later write wins
// the row, and the loser finds out at its next heartbeat, which changes no
// row and clears its flag. Other kinds of application rely on exactly this
// row format and these timings, so the protocol stays as it is.
//
// A Coordinator is one process's participant. It owns its claim: destroying
// it releases the role if it holds it. It cannot be copied (a copy's
// destructor would delete the live lease); a moved-from coordinator holds
// nothing and its destructor does nothing.

#include "activity_store/app_kind.hpp"
#include "activity_store/db/activity_database.hpp"
#include "activity_store/error.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace activity_store::coordinator {

// A renewal at most this many seconds old keeps the role with its holder.
inline constexpr std::int64_t lease_seconds = 15;

// The system clock in UTC; every participant reads the same machine's clock.
using Clock = std::function<std::chrono::system_clock::time_point()>;

struct CoordinatorOptions {
    Clock clock = [] { return std::chrono::system_clock::now(); };
    // Replaces the id built from kind, process id and clock. Two coordinators
    // of one process share the process id and may be built in the same
    // millisecond; tests that run several give each its own.
    std::optional<std::string> instance_id;
};

class Coordinator {
  public:
    // Builds the instance id ("kerbwise_4242_1718000000123": kind, process
    // id, Unix milliseconds) and creates the `coordinator` table if it is
    // missing. The new coordinator does not hold the role.
    static StoreResult<Coordinator> create(db::ActivityDatabase database, AppKind kind,
                                           CoordinatorOptions options = {});

    Coordinator(Coordinator&& other) noexcept = default;
    Coordinator& operator=(Coordinator&&) = delete;
    Coordinator(const Coordinator&) = delete;
    Coordinator& operator=(const Coordinator&) = delete;
    // Releases the role when this coordinator holds it; a failure is logged.
    ~Coordinator();

    const std::string& instance_id() const { return m_instance_id; }
    AppKind app_kind() const { return m_app_kind; }

    // Whether this process believes it holds the role; touches no database.
    bool is_detector() const;

    // Reads the lease and takes the role when it is free, unreadable or
    // stale. True while this instance holds it (its own row is taken as is,
    // not renewed); false, clearing the flag, while another instance's
    // renewal is at most 15 seconds old (or lies in the future).
    StoreResult<bool> try_become_detector() const;

    // Renews this instance's lease. When the row names another instance or
    // is gone, the role is lost: the flag is cleared and the call succeeds.
    // Does nothing unless this instance holds the role.
    StoreResult<void> heartbeat() const;

    // Deletes this instance's lease (never another's) and clears the flag.
    // Does nothing unless this instance holds the role.
    StoreResult<void> release_detector() const;

  private:
    Coordinator(std::string instance_id, db::ActivityDatabase database, AppKind kind, Clock clock);

    std::int64_t now_seconds() const;
    StoreResult<void> claim_detector_role(const db::LockedConnection& connection, std::int64_t now) const;

    std::string m_instance_id;
    db::ActivityDatabase m_database;
    // Read and written by the commands and the heartbeat task at once. Null
    // once moved from, which is what makes a moved-from coordinator inert.
    std::unique_ptr<std::atomic<bool>> m_is_detector;
    AppKind m_app_kind;
    Clock m_clock;
};

} // namespace activity_store::coordinator
