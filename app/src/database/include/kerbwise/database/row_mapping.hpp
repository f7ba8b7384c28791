#pragma once
// Records stored in rows work from their one field list: each field names its
// column, so the column lists of statements, the binding of parameters and the
// reading of result rows all follow the declaration order.
//
// Reading a column by the field's type: text from TEXT that is valid UTF-8;
// 32-bit integers from INTEGER within range; 64-bit integers from INTEGER;
// doubles from INTEGER or REAL; booleans from INTEGER, true exactly when 1;
// optional fields also from NULL. Anything else fails the row.

#include "base/expected.hpp"
#include "base/json/fields.hpp"
#include "kerbwise/database/statement.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kerbwise::database {

namespace detail {
std::string column_type_message(const Statement& row, int index, std::string_view wanted);
std::string column_range_message(const Statement& row, int index, std::string_view wanted);
std::string column_utf8_message(const Statement& row, int index);
} // namespace detail

// Reading one column as the field's type.
std::expected<void, std::string> read_column(const Statement& row, int index, std::string& out);
std::expected<void, std::string> read_column(const Statement& row, int index, std::int32_t& out);
std::expected<void, std::string> read_column(const Statement& row, int index, std::int64_t& out);
std::expected<void, std::string> read_column(const Statement& row, int index, double& out);
std::expected<void, std::string> read_column(const Statement& row, int index, bool& out);

template <class T>
std::expected<void, std::string> read_column(const Statement& row, int index, std::optional<T>& out) {
    if (row.storage(index) == StorageClass::Null) {
        out.reset();
        return {};
    }
    return read_column(row, index, out.emplace());
}

// Binding one value as a positional parameter.
inline std::expected<void, std::string> bind_value(Statement& statement, int index, std::string_view value) {
    return statement.bind(index, value);
}
inline std::expected<void, std::string> bind_value(Statement& statement, int index,
                                                   const std::string& value) {
    return statement.bind(index, value);
}
inline std::expected<void, std::string> bind_value(Statement& statement, int index, const char* value) {
    return statement.bind(index, value);
}
inline std::expected<void, std::string> bind_value(Statement& statement, int index, bool value) {
    return statement.bind(index, std::int64_t{value ? 1 : 0});
}
inline std::expected<void, std::string> bind_value(Statement& statement, int index, std::int32_t value) {
    return statement.bind(index, static_cast<std::int64_t>(value));
}
inline std::expected<void, std::string> bind_value(Statement& statement, int index, std::uint32_t value) {
    return statement.bind(index, static_cast<std::int64_t>(value));
}
inline std::expected<void, std::string> bind_value(Statement& statement, int index, std::int64_t value) {
    return statement.bind(index, static_cast<std::int64_t>(value));
}
inline std::expected<void, std::string> bind_value(Statement& statement, int index, double value) {
    return statement.bind(index, value);
}
template <class T>
std::expected<void, std::string> bind_value(Statement& statement, int index, const std::optional<T>& value) {
    if (!value)
        return statement.bind(index, nullptr);
    return bind_value(statement, index, *value);
}

// Binds the values to ?1, ?2, … in order.
template <class... Values>
std::expected<void, std::string> bind_parameters(Statement& statement, const Values&... values) {
    std::expected<void, std::string> result;
    if constexpr (sizeof...(Values) > 0) {
        int index = 0;
        (void)((result = bind_value(statement, ++index, values), result.has_value()) && ...);
    }
    return result;
}

// Binds the record's fields to ?1 … ?N in field order.
template <base::json::Record T>
std::expected<void, std::string> bind_record(Statement& statement, const T& record) {
    std::expected<void, std::string> result;
    int index = 0;
    base::json::description_of<T>().for_each([&](const auto& field) {
        if (result)
            result = bind_value(statement, ++index, field.get(record));
    });
    return result;
}

// The record read from columns 0 … N-1 of the current row, in field order.
template <base::json::Record T>
std::expected<T, std::string> read_record(const Statement& row) {
    T record{};
    std::expected<void, std::string> result;
    int index = 0;
    base::json::description_of<T>().for_each([&](const auto& field) {
        if (result)
            result = read_column(row, index++, field.get(record));
    });
    if (!result)
        return std::unexpected(std::move(result).error());
    return record;
}

// "id, session_id, …", each column prefixed with `qualifier` and a dot when given.
template <base::json::Record T>
std::string column_list(std::string_view qualifier = {}) {
    std::string out;
    base::json::description_of<T>().for_each([&](const auto& field) {
        if (!out.empty())
            out += ", ";
        if (!qualifier.empty()) {
            out += qualifier;
            out += '.';
        }
        out += field.column_name;
    });
    return out;
}

// "{verb} {table} (id, …) VALUES (?1, …)", every column of the record named.
template <base::json::Record T>
std::string insert_statement(std::string_view verb, std::string_view table) {
    std::string out;
    out.append(verb).append(" ").append(table).append(" (").append(column_list<T>()).append(") VALUES (");
    constexpr std::size_t count = decltype(base::json::description_of<T>())::field_count;
    for (std::size_t i = 1; i <= count; ++i) {
        if (i > 1)
            out += ", ";
        out += '?';
        out += std::to_string(i);
    }
    out += ')';
    return out;
}

} // namespace kerbwise::database
