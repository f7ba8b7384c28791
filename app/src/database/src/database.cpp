#include "kerbwise/database/database.hpp"

#include "base/expected.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "platform/private_files.hpp"
#include "schema.hpp"

#include <exception>
#include <sqlite3.h>
#include <system_error>

namespace kerbwise::database {
namespace {

constexpr int busy_timeout_ms = 5000;
inline constinit base::log::Target open_log{"kerbwise::database"};

// Foreign keys are enforced (Debian's library leaves them off by default).
// Extension loading and the two-argument fts3_tokenizer() stay off: the
// assistant's queries run on this connection, and both would let a SELECT
// reach code outside SQLite.
void configure(base::sqlite::Connection& connection) {
    sqlite3* db = connection.handle();
    sqlite3_extended_result_codes(db, 1);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FKEY, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_FTS3_TOKENIZER, 0, nullptr);
}

} // namespace

DatabaseLock::DatabaseLock(Database& database, std::unique_lock<std::mutex> lock)
    : m_database(&database), m_lock(std::move(lock)), m_uncaught_at_start(std::uncaught_exceptions()) {}

DatabaseLock::~DatabaseLock() {
    if (m_lock.owns_lock() && std::uncaught_exceptions() > m_uncaught_at_start)
        m_database->m_poisoned.store(true);
}

base::sqlite::Connection& DatabaseLock::connection() const {
    return m_database->m_connection;
}

const DatabaseSettings& DatabaseLock::settings() const {
    return m_database->m_settings;
}

std::expected<std::unique_ptr<Database>, std::string> Database::open(const std::filesystem::path& folder,
                                                                     DatabaseSettings settings) {
    // The driver's sessions and conversations are theirs alone, and so is
    // whatever an earlier run left in the folder (the models beside them).
    if (auto made = platform::make_private_directory(folder); !made)
        return std::unexpected(made.error().message());
    if (auto narrowed = platform::make_contents_private(folder); !narrowed)
        open_log.warn("Some files in {} stay readable by others: {}", base::text::quoted(folder.string()),
                      narrowed.error().message());
    // Its journal files take the database's mode. A file that cannot be made
    // here is for the open to report.
    (void)platform::create_private_file(folder / database_file_name);

    auto connection = base::sqlite::Connection::open(folder / database_file_name, busy_timeout_ms);
    if (!connection)
        return std::unexpected("Failed to open database: " + connection.error().message);
    configure(*connection);

    auto database =
        std::make_unique<Database>(OpenKey{}, std::move(*connection), folder / database_file_name, settings);
    {
        auto lock = KW_TRY(database->lock());
        KW_TRY(create_schema(lock.connection()));
        KW_TRY(lock.connection().execute_batch("PRAGMA journal_mode = WAL"));
    }
    return database;
}

std::expected<base::sqlite::Connection, std::string> Database::open_query_connection() const {
    auto connection =
        base::sqlite::Connection::open(m_file, busy_timeout_ms, base::sqlite::OpenMode::ReadOnly);
    if (!connection)
        return std::unexpected(connection.error().message);
    configure(*connection);
    sqlite3_limit(connection->handle(), SQLITE_LIMIT_LENGTH, m_settings.query_value_max_bytes);
    return std::move(*connection);
}

std::expected<DatabaseLock, std::string> Database::lock() {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (m_poisoned.load())
        return std::unexpected(std::string(poisoned_lock_message));
    return DatabaseLock(*this, std::move(lock));
}

} // namespace kerbwise::database
