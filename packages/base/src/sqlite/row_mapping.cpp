/*
 * Reads single columns of the current row into C++ types, refusing values of the wrong storage
 * class, and builds the SQL text for inserts and upserts. The caller's RowRules words each
 * conversion failure and decides how stored flags are understood. Table and column names go into
 * the SQL exactly as given, unquoted, while values are left to numbered parameters in column
 * order.
 */
#include "base/sqlite/row_mapping.hpp"

#include "base/text.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <limits>

namespace base::sqlite {
namespace {

std::unexpected<Error> conversion_failure(const RowRules& rules, ColumnFailure::Reason reason,
                                          const Statement& row, int column, std::string_view wanted) {
    // Code 0 is SQLITE_OK, so it tells a conversion failure apart from an error SQLite reported
    // itself.
    return std::unexpected(Error{0, rules.describe(ColumnFailure{reason, row, column, wanted})});
}

std::unexpected<Error> wrong_storage(const RowRules& rules, const Statement& row, int column,
                                     std::string_view wanted) {
    return conversion_failure(rules, ColumnFailure::Reason::WrongStorage, row, column, wanted);
}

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

Result<std::string> read_text(const Statement& row, int column, const RowRules& rules) {
    // The storage class is checked before the text is fetched, because fetching can convert the
    // value in place and make a later type query meaningless.
    if (row.storage(column) != StorageClass::Text)
        return wrong_storage(rules, row, column, "TEXT");
    std::string_view text = row.text(column);
    // SQLite stores text without checking its encoding, so a TEXT value can still hold malformed
    // UTF-8.
    if (!text::is_valid_utf8(text))
        return conversion_failure(rules, ColumnFailure::Reason::InvalidUtf8, row, column, "TEXT");
    // The view points into SQLite's memory and ends with the next step, hence the copy.
    return std::string(text);
}

Result<std::int64_t> read_i64(const Statement& row, int column, const RowRules& rules) {
    if (row.storage(column) != StorageClass::Integer)
        return wrong_storage(rules, row, column, "INTEGER");
    return row.integer(column);
}

Result<std::int32_t> read_i32(const Statement& row, int column, const RowRules& rules) {
    // A wrong storage class returns here with read_i64's error, so the range check only sees real
    // integers. For example 2147483648 passes read_i64 and fails below as out of range.
    std::int64_t value = KW_TRY(read_i64(row, column, rules));
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return conversion_failure(rules, ColumnFailure::Reason::OutOfRange, row, column, "i32");
    return static_cast<std::int32_t>(value);
}

Result<double> read_real(const Statement& row, int column, const RowRules& rules) {
    switch (row.storage(column)) {
    case StorageClass::Real:
        return row.real(column);
    // Whole numbers may be stored as INTEGER, so they are accepted too; beyond 2^53 the conversion
    // can round.
    case StorageClass::Integer:
        return static_cast<double>(row.integer(column));
    default:
        return wrong_storage(rules, row, column, "REAL");
    }
}

Result<bool> read_flag(const Statement& row, int column, const RowRules& rules) {
    std::int32_t value = KW_TRY(read_i32(row, column, rules));
    // A stored 2 shows the difference: it is true under TrueWhenNotZero and false under
    // TrueOnlyWhenOne.
    switch (rules.flag) {
    case StoredFlag::TrueWhenNotZero:
        return value != 0;
    case StoredFlag::TrueOnlyWhenOne:
        return value == 1;
    }
    return value != 0;
}

// Columns "id" and "lap" with qualifier "s" give "s.id, s.lap"; without a qualifier they give "id,
// lap".
std::string column_list(std::span<const std::string_view> columns, std::string_view qualifier) {
    std::string out;
    for (std::string_view column : columns) {
        if (!out.empty())
            out += ", ";
        if (!qualifier.empty())
            out.append(qualifier).append(".");
        out += column;
    }
    return out;
}

std::string insert_statement(std::string_view table, std::span<const std::string_view> columns,
                             OnConflict on_conflict) {
    std::string_view verb = on_conflict == OnConflict::Replace ? "INSERT OR REPLACE INTO" : "INSERT INTO";
    // Columns "a" and "b" of table "t" give "INSERT INTO t (a, b) VALUES (?1, ?2)", so the first
    // column's value is bound at index 1.
    return fmt::format("{} {} ({}) VALUES ({})", verb, table, column_list(columns),
                       placeholders(columns.size()));
}

// Columns named in kept hold their stored value when the row already exists. With columns "a" and
// "b", conflict "a" and kept {"a"}, the ending is "ON CONFLICT(a) DO UPDATE SET b = excluded.b",
// where excluded is the row that could not be inserted. At least one column must stay out of kept,
// since an empty SET list is not valid SQL.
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

} // namespace base::sqlite
