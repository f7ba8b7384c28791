/*
 * Builds the text of SQL statements from a table name and a list of columns. Values stay out of
 * the text: each column gets the numbered placeholder of its position, and an upsert extends the
 * plain insert, so both bind in column order. Names are pasted in without quoting, so they must be
 * fixed names from the program.
 */
#include "activity_store/db/row_mapping.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace activity_store::db {
namespace {

// "?1, ?2, …, ?count".
std::string placeholders(std::size_t count) {
    std::string out;
    for (std::size_t i = 1; i <= count; ++i) {
        if (i > 1)
            out += ", ";
        out += '?';
        out += std::to_string(i);
    }
    return out;
}

} // namespace

std::string column_list(std::span<const std::string_view> columns) {
    std::string out;
    for (std::string_view column : columns) {
        if (!out.empty())
            out += ", ";
        out += column;
    }
    return out;
}

std::string insert_statement(std::string_view table, std::span<const std::string_view> columns) {
    return fmt::format("INSERT INTO {} ({}) VALUES ({})", table, column_list(columns),
                       placeholders(columns.size()));
}

// Columns id and a, with conflict and kept both id, give "... ON CONFLICT(id) DO UPDATE SET a =
// excluded.a", where excluded is the row that failed to go in. At least one column must not be
// kept, because an empty SET list isn't valid SQL.
std::string upsert_statement(std::string_view table, std::span<const std::string_view> columns,
                             std::string_view conflict, std::initializer_list<std::string_view> kept) {
    std::string assignments;
    for (std::string_view column : columns) {
        if (std::find(kept.begin(), kept.end(), column) != kept.end())
            continue;
        if (!assignments.empty())
            assignments += ", ";
        assignments += fmt::format("{0} = excluded.{0}", column);
    }
    return fmt::format("{} ON CONFLICT({}) DO UPDATE SET {}", insert_statement(table, columns), conflict,
                       assignments);
}

} // namespace activity_store::db
