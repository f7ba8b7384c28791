#pragma once
// Running one assistant query that has passed the text guard. Only a statement
// that SQLite itself reports as read-only runs; it is interrupted when it runs
// past its time limit, its answer may not grow past its size bound, and a
// failure while reading rows is an error rather than a shorter result.

#include "base/json/fields.hpp"
#include "base/sqlite/connection.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace kerbwise::database {

struct QueryResult {
    std::vector<std::string> columns;
    // One JSON array per row: null, integer, number (non-finite as null),
    // text (invalid UTF-8 replaced) or "<blob N bytes>".
    std::vector<nlohmann::json> rows;
    std::uint64_t row_count = 0;
    bool truncated = false; // the row count reached the requested limit
};

constexpr auto record_description(std::type_identity<QueryResult>) {
    using base::json::field;
    using Q = QueryResult;
    return base::json::record<Q>("QueryResult", field<&Q::columns>("columns"), field<&Q::rows>("rows"),
                                 field<&Q::row_count>("rowCount"), field<&Q::truncated>("truncated"));
}

struct QueryBounds {
    std::chrono::milliseconds time_limit;
    std::size_t max_answer_bytes; // the rows' JSON text as the answer holds it
};

// Compiles `statement` (its first statement only) and reads every row. The
// caller holds the connection for itself. Failures: "Query error: " + the
// compiling error; "Only SELECT queries are allowed" for a statement that
// could write; "Query execution error: " + the parameter-count text, the
// error met while reading rows ("interrupted" past the time limit, "string
// or blob too big" past the connection's length limit) or "the answer is
// larger than N bytes".
std::expected<QueryResult, std::string> run_read_only_query(base::sqlite::Connection& connection,
                                                            std::string_view statement,
                                                            std::uint32_t requested_limit,
                                                            QueryBounds bounds);

// One assistant query between the two halves of its command: the statement
// that passed the guard, on a read-only connection of its own whose snapshot
// of the database is already taken.
struct PreparedQuery {
    base::sqlite::Connection connection;
    std::string statement;
    std::uint32_t requested_limit = 0;
    QueryBounds bounds{};
};

} // namespace kerbwise::database
