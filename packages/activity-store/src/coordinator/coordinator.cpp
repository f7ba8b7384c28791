/*
 * Shares the detector role between instances through one database row, which names the holder and
 * the Unix second of its last heartbeat. An instance claims the row when it is missing or stale,
 * renews it by heartbeat and deletes it on release. m_is_detector is this instance's own note of
 * the outcome: heartbeat and release_detector look at it first and do nothing until a claim has
 * succeeded. SQL runs while the database's lock is held.
 */
#include "activity_store/coordinator/coordinator.hpp"

#include "activity_store/db/row_rules.hpp"
#include "base/expected.hpp"
#include "base/log.hpp"

#include <fmt/format.h>
#include <limits>
#include <unistd.h>

namespace activity_store::coordinator {
namespace {

constinit base::log::Target coordinator_log{"activity_store::coordinator"};

constexpr const char* create_table_sql = "CREATE TABLE IF NOT EXISTS coordinator (key TEXT PRIMARY KEY, "
                                         "value TEXT NOT NULL, updated_at INTEGER NOT NULL)";
constexpr const char* read_lease_sql = "SELECT value, updated_at FROM coordinator WHERE key = 'detector'";
// Replaces the row whoever holds it, so it may run only after the lease was found missing or stale
// under the same hold of the connection.
constexpr const char* claim_sql =
    "INSERT OR REPLACE INTO coordinator (key, value, updated_at) VALUES ('detector', ?1, ?2)";
// Matching on the holder makes this change 0 rows once another instance has the row, which is how
// heartbeat learns that it lost the role.
constexpr const char* renew_sql =
    "UPDATE coordinator SET updated_at = ?1 WHERE key = 'detector' AND value = ?2";
// Matches the holder too, so a late release leaves another instance's claim in place.
constexpr const char* release_sql = "DELETE FROM coordinator WHERE key = 'detector' AND value = ?1";

struct Lease {
    std::string holder;
    std::int64_t updated_at;
};

// Nothing when there is no row or it cannot be read: a value that is not
// UTF-8 text or a time not stored as an integer counts as no lease, and so
// does a failed read.
std::optional<Lease> read_lease(const base::sqlite::Connection& connection) {
    auto statement = connection.prepare(read_lease_sql);
    if (!statement)
        return std::nullopt;
    auto has_row = statement->step();
    if (!has_row || !*has_row)
        return std::nullopt;
    auto holder = base::sqlite::read_text(*statement, 0, db::store_rows);
    auto updated_at = base::sqlite::read_i64(*statement, 1, db::store_rows);
    if (!holder || !updated_at)
        return std::nullopt;
    return Lease{std::move(*holder), *updated_at};
}

// Runs one statement with its values bound to ?1, ?2, …; the number of rows it changed.
template <class... Values>
StoreResult<std::int64_t> execute(const db::LockedConnection& connection, const char* sql,
                                  const Values&... values) {
    base::sqlite::Statement statement = KW_TRY(connection->prepare(sql));
    KW_TRY(statement.bind_all(values...));
    KW_TRY(statement.run());
    return connection->changes();
}

// now - then, held at the ends of the range: a row holding an extreme time is
// very stale or far in the future, never an overflow.
std::int64_t age_seconds(std::int64_t now, std::int64_t then) {
    std::int64_t age = 0;
    // The subtraction overflows only when the signs differ, so the sign of `then` gives the
    // direction. With now 1000 and `then` the lowest 64-bit value, the age is the highest value,
    // which counts as stale.
    if (__builtin_sub_overflow(now, then, &age))
        return then < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return age;
}

std::int64_t unix_millis(std::chrono::system_clock::time_point when) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
}

} // namespace

// The flag sits behind a pointer because an atomic cannot be moved, while create has to move the
// coordinator into its result. A moved-from coordinator has a null flag, which is_detector reads
// as not holding the role.
Coordinator::Coordinator(std::string instance_id, db::ActivityDatabase database, AppKind kind, Clock clock)
    : m_instance_id(std::move(instance_id)), m_database(std::move(database)),
      m_is_detector(std::make_unique<std::atomic<bool>>(false)), m_app_kind(kind), m_clock(std::move(clock)) {
}

StoreResult<Coordinator> Coordinator::create(db::ActivityDatabase database, AppKind kind,
                                             CoordinatorOptions options) {
    // The process id tells apart instances running at once, the milliseconds tell apart runs that
    // get the same process id. The clock is called here, before the next statement moves it away.
    std::string id = options.instance_id
                         ? std::move(*options.instance_id)
                         : fmt::format("{}_{}_{}", app_kind_id(kind), static_cast<std::uint32_t>(getpid()),
                                       unix_millis(options.clock()));
    Coordinator coordinator(std::move(id), std::move(database), kind, std::move(options.clock));
    KW_TRY(coordinator.m_database.lock()->execute_batch(create_table_sql));
    return coordinator;
}

// A moved-from coordinator gets here too and releases nothing. A failure can only be logged, since
// a destructor has no result to return.
Coordinator::~Coordinator() {
    auto released = release_detector();
    if (!released)
        coordinator_log.warn("Failed to release detector role on drop: {}", released.error().to_string());
}

bool Coordinator::is_detector() const {
    return m_is_detector && m_is_detector->load();
}

std::int64_t Coordinator::now_seconds() const {
    return std::chrono::duration_cast<std::chrono::seconds>(m_clock().time_since_epoch()).count();
}

StoreResult<bool> Coordinator::try_become_detector() const {
    if (!m_is_detector)
        return std::unexpected(ActivityStoreError::not_initialized());
    // The read and the claim run under one hold of the connection, so the
    // heartbeat task and a command of this process never interleave them.
    db::LockedConnection connection = m_database.lock();
    std::int64_t now = now_seconds();
    std::optional<Lease> lease = read_lease(*connection);
    if (!lease) {
        coordinator_log.info("No active detector, claiming role for {}", m_instance_id);
    } else if (lease->holder == m_instance_id) {
        m_is_detector->store(true);
        return true;
    } else {
        std::int64_t age = age_seconds(now, lease->updated_at);
        // An age equal to lease_seconds still counts as active. So does a negative one: a
        // heartbeat stamped 5 seconds ahead of this clock gives -5 and keeps its holder.
        if (age <= lease_seconds) {
            coordinator_log.debug("Detector '{}' is active (heartbeat {}s ago)", lease->holder, age);
            m_is_detector->store(false);
            return false;
        }
        coordinator_log.info("Detector '{}' is stale (last heartbeat {}s ago), taking over", lease->holder,
                             age);
    }
    KW_TRY(claim_detector_role(connection, now));
    return true;
}

StoreResult<void> Coordinator::claim_detector_role(const db::LockedConnection& connection,
                                                   std::int64_t now) const {
    KW_TRY(execute(connection, claim_sql, std::string_view(m_instance_id), now));
    // Set only after the row is written, so a failed claim does not make this instance the
    // detector.
    m_is_detector->store(true);
    return {};
}

StoreResult<void> Coordinator::heartbeat() const {
    // Not holding the role is no error, so a timer may call this at any time.
    if (!is_detector())
        return {};
    db::LockedConnection connection = m_database.lock();
    std::int64_t renewed =
        KW_TRY(execute(connection, renew_sql, now_seconds(), std::string_view(m_instance_id)));
    // One row changed means the lease is still ours. With none, the row was deleted or names
    // another holder, and this instance steps down without trying to claim again.
    if (renewed > 0) {
        coordinator_log.debug("Detector heartbeat updated");
        return {};
    }
    coordinator_log.warn(
        "Heartbeat update affected 0 rows - another instance has taken over, releasing detector role");
    m_is_detector->store(false);
    return {};
}

StoreResult<void> Coordinator::release_detector() const {
    if (!is_detector())
        return {};
    db::LockedConnection connection = m_database.lock();
    // The row goes before the flag. If the delete fails, the flag stays set and a later call, at
    // the latest the destructor's, tries again.
    KW_TRY(execute(connection, release_sql, std::string_view(m_instance_id)));
    m_is_detector->store(false);
    coordinator_log.info("Released detector role");
    return {};
}

} // namespace activity_store::coordinator
