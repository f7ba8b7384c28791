#include "activity_store/db/activity_database.hpp"

#include "activity_store/db/schema.hpp"
#include "base/expected.hpp"
#include "base/text.hpp"
#include "db_log.hpp"
#include "platform/private_files.hpp"

#include <sqlite3.h>

namespace activity_store::db {
namespace {

// The connection's settings. Write-ahead logging is stored in the file; the
// others belong to this connection and are set on every open.
constexpr const char* settings_batch = "PRAGMA journal_mode = WAL;"
                                       "PRAGMA synchronous = NORMAL;"
                                       "PRAGMA busy_timeout = 5000;"
                                       "PRAGMA cache_size = 10000;";

// A write that changes nothing once it is rolled back.
constexpr const char* trial_write_batch = "BEGIN; PRAGMA user_version = 4;";

} // namespace

ActivityDatabase::ActivityDatabase(base::sqlite::Connection connection)
    : m_shared(std::make_shared<Shared>()) {
    m_shared->connection = std::move(connection);
}

StoreResult<ActivityDatabase> ActivityDatabase::open(const std::filesystem::path& path) {
    db_log.info("Opening activity database at: {}", base::text::quoted(path.string()));
    // Its journal files take the database's mode. A file that cannot be made
    // here is for the open to report.
    (void)platform::create_private_file(path);
    base::sqlite::Connection connection = KW_TRY(base::sqlite::Connection::open(path, busy_timeout_ms));
    KW_TRY(connection.execute_batch(settings_batch));
    ActivityDatabase database(std::move(connection));
    KW_TRY(init_schema(database.lock(), path));
    return database;
}

LockedConnection ActivityDatabase::lock() const {
    return LockedConnection(std::unique_lock(m_shared->mutex), m_shared->connection);
}

StoreResult<void> ActivityDatabase::check_writable() const {
    auto connection = lock();
    auto written = connection->execute_batch(trial_write_batch);
    if (connection->in_transaction())
        (void)connection->execute_batch("ROLLBACK");
    if (!written && (written.error().code & 0xff) == SQLITE_READONLY)
        return std::unexpected(written.error());
    return {};
}

} // namespace activity_store::db
