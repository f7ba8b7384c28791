/*
 * Runs one statement and collects its rows as JSON, within a time limit and a size limit. The
 * statement has to compile, be read-only and take no parameters before the clock starts and the
 * first step is made. A failure on the way returns only a message, and the rows gathered so far
 * are dropped.
 */
#include "kerbwise/database/read_only_query.hpp"

#include "base/json/write.hpp"
#include "base/sqlite/statement.hpp"
#include "base/text.hpp"
#include "kerbwise/database/query_text_guard.hpp"

#include <cmath>
#include <fmt/format.h>
#include <sqlite3.h>

namespace kerbwise::database {
namespace {

using Clock = std::chrono::steady_clock;

// Virtual-machine steps between two looks at the clock.
constexpr int progress_check_interval = 1000;

// Interrupts the connection's statements once the deadline has passed, for as
// long as it lives.
class Deadline {
  public:
    Deadline(base::sqlite::Connection& connection, std::chrono::milliseconds limit)
        : m_connection(connection.handle()), m_deadline(Clock::now() + limit) {
        // A connection has one progress handler, so this replaces any set before it, and two
        // Deadlines on one connection would disturb each other.
        sqlite3_progress_handler(m_connection, progress_check_interval, &Deadline::passed, this);
    }
    // SQLite keeps the address of this object, and a copy's destructor would remove the handler
    // while the first still needs it.
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;
    // Later statements on the connection would otherwise call passed with a destroyed object.
    ~Deadline() { sqlite3_progress_handler(m_connection, 0, nullptr, nullptr); }

  private:
    // A nonzero result makes SQLite stop the running statement, which then reaches the caller as a
    // failed step.
    static int passed(void* self) { return Clock::now() >= static_cast<Deadline*>(self)->m_deadline ? 1 : 0; }

    sqlite3* m_connection;
    Clock::time_point m_deadline;
};

// Goes by the class of the stored value, which in SQLite can differ from row to row within one
// column.
nlohmann::json cell(const base::sqlite::Statement& row, int index) {
    switch (row.storage(index)) {
    case base::sqlite::StorageClass::Integer:
        return row.integer(index);
    case base::sqlite::StorageClass::Real: {
        double value = row.real(index);
        // JSON has no form for infinity or NaN, so they become null.
        return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr);
    }
    case base::sqlite::StorageClass::Text: {
        std::string text;
        // The JSON library throws when it writes out a string that is not valid UTF-8, so the text
        // is made valid first.
        base::text::append_utf8_lossy(text, row.text(index));
        return text;
    }
    case base::sqlite::StorageClass::Blob:
        return fmt::format("<blob {} bytes>", row.bytes(index));
    case base::sqlite::StorageClass::Null:
        return nullptr;
    }
    return nullptr;
}

// What a cell takes in the answer's JSON text: a text as it is escaped there
// (a control character takes six bytes), a number as much as its longest
// form ("-9223372036854775808", "-1.7976931348623157e+308").
std::size_t written_bytes(const nlohmann::json& cell) {
    constexpr std::size_t longest_number = 24;
    if (cell.is_string())
        return base::json::written_string_size(cell.get_ref<const std::string&>());
    // Numbers are charged at their longest form, so the total may exceed the real size. A first
    // row of 1 and null counts 2 + 2 + 24 + 4 + 1 = 33 bytes.
    return cell.is_null() ? 4 : longest_number;
}

} // namespace

std::expected<QueryResult, std::string> run_read_only_query(base::sqlite::Connection& connection,
                                                            std::string_view statement,
                                                            std::uint32_t requested_limit,
                                                            QueryBounds bounds) {
    auto compiled = connection.prepare(statement);
    if (!compiled)
        return std::unexpected("Query error: " + compiled.error().message);
    base::sqlite::Statement& query = *compiled;
    // This is SQLite's own judgement of the compiled statement, independent of the words in its
    // text.
    if (!query.is_read_only())
        return std::unexpected(std::string(only_select_message));

    QueryResult result;
    const int column_count = query.column_count();
    for (int i = 0; i < column_count; ++i)
        result.columns.emplace_back(query.column_name(i));

    // SQLite reads an unbound parameter as NULL, which would give a misleading answer instead of
    // an error.
    if (int needed = query.parameter_count(); needed != 0)
        return std::unexpected(fmt::format(
            "Query execution error: Wrong number of parameters passed to query. Got 0, needed {}", needed));

    Deadline deadline(connection, bounds.time_limit);
    // The rows' text as sent: "[", the rows as "[cell,cell]" between commas, "]".
    std::size_t answer_size = 2;
    while (true) {
        auto row = query.step();
        if (!row)
            return std::unexpected("Query execution error: " + row.error().message);
        if (!*row)
            break;
        nlohmann::json cells = nlohmann::json::array();
        // Two brackets for the row, and a comma before each row but the first.
        answer_size += result.rows.empty() ? 2 : 3;
        for (int i = 0; i < column_count; ++i) {
            cells.push_back(cell(query, i));
            answer_size += written_bytes(cells.back()) + (i > 0 ? 1 : 0);
        }
        // Tested after each row, so at most one row beyond the limit is ever built.
        if (answer_size > bounds.max_answer_bytes)
            return std::unexpected(fmt::format("Query execution error: the answer is larger than {} bytes",
                                               bounds.max_answer_bytes));
        result.rows.push_back(std::move(cells));
    }
    result.row_count = result.rows.size();
    // Reaching the limit counts as truncated, because nothing here tells whether more rows
    // existed: at a limit of 100, 100 rows give true and 99 give false.
    result.truncated = result.row_count >= requested_limit;
    return result;
}

} // namespace kerbwise::database
