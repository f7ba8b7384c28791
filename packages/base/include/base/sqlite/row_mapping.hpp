#pragma once
// Rows of a table and the records that list their fields once: a layout names
// the columns of one statement in order, and each field finds its position by
// the column its description gives. Reading a row, binding a record and the
// column lists of the SQL text all come from the layout.
//
// Reading a column by the field's type accepts only the stored values its rule
// names; anything else is a conversion failure (code 0), which fails the row:
//
//   text        TEXT holding valid UTF-8
//   i32         INTEGER within the signed 32-bit range
//   i64         INTEGER
//   real        REAL, or INTEGER taken as its double
//   flag        as i32; true by the record's StoredFlag rule
//   optional    NULL is absent, anything else as the rule without "optional"
//
// What differs between databases is declared with each record, once:
//
//   constexpr base::sqlite::RowRules row_rules(std::type_identity<Lap>);
//
// A type with a stored form of its own (an enumeration stored as a code)
// gives two functions its namespace declares, found by argument lookup:
//
//   base::sqlite::Value stored_value(Colour colour);
//   base::sqlite::Result<Colour> read_stored(std::type_identity<Colour>, const base::sqlite::Statement& row,
//                                            int column, const base::sqlite::RowRules& rules);

#include "base/expected.hpp"
#include "base/json/fields.hpp"
#include "base/sqlite/statement.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace base::sqlite {

// When a stored integer reads as true. Either way, true is stored as 1 and
// false as 0.
enum class StoredFlag {
    TrueWhenNotZero,
    TrueOnlyWhenOne,
};

// A value the row does not accept in that column.
struct ColumnFailure {
    enum class Reason { WrongStorage, OutOfRange, InvalidUtf8 };
    Reason reason;
    const Statement& row;
    int column;
    // The storage class the read wanted ("TEXT", "INTEGER", "REAL"), or for
    // OutOfRange the width it wanted ("i32").
    std::string_view wanted;
};

// A database's rules for its rows: how it reads flags, and how it words a
// conversion failure (the words are its interface; callers show them).
struct RowRules {
    StoredFlag flag;
    std::string (*describe)(const ColumnFailure& failure);
};

template <class T>
concept StoredRecord = json::Record<T> && requires {
    { row_rules(std::type_identity<T>{}) } -> std::convertible_to<RowRules>;
};

template <StoredRecord T>
constexpr RowRules rules_of() {
    return row_rules(std::type_identity<T>{});
}

Result<std::string> read_text(const Statement& row, int column, const RowRules& rules);
Result<std::int32_t> read_i32(const Statement& row, int column, const RowRules& rules);
Result<std::int64_t> read_i64(const Statement& row, int column, const RowRules& rules);
Result<double> read_real(const Statement& row, int column, const RowRules& rules);
Result<bool> read_flag(const Statement& row, int column, const RowRules& rules);

// The read rule of a field's type.
template <class T>
Result<T> read_column(const Statement& row, int column, const RowRules& rules) {
    if constexpr (json::is_optional_v<T>) {
        if (row.storage(column) == StorageClass::Null)
            return T();
        auto value = read_column<typename T::value_type>(row, column, rules);
        if (!value)
            return std::unexpected(std::move(value).error());
        return T(std::move(*value));
    } else if constexpr (std::is_same_v<T, std::string>) {
        return read_text(row, column, rules);
    } else if constexpr (std::is_same_v<T, bool>) {
        return read_flag(row, column, rules);
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
        return read_i32(row, column, rules);
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        return read_i64(row, column, rules);
    } else if constexpr (std::is_same_v<T, double>) {
        return read_real(row, column, rules);
    } else {
        return read_stored(std::type_identity<T>{}, row, column, rules);
    }
}

// The stored form of a value: texts as TEXT, integers and flags as INTEGER
// (1 or 0), floats as REAL, absent as NULL.
template <class T>
Value to_value(const T& value) {
    if constexpr (json::is_optional_v<T>) {
        return value ? to_value(*value) : Value(nullptr);
    } else if constexpr (std::is_convertible_v<const T&, std::string_view>) {
        return std::string_view(value);
    } else if constexpr (std::is_same_v<T, bool>) {
        return std::int64_t{value ? 1 : 0};
    } else if constexpr (std::is_integral_v<T>) {
        return static_cast<std::int64_t>(value);
    } else if constexpr (std::is_floating_point_v<T>) {
        return static_cast<double>(value);
    } else {
        return stored_value(value);
    }
}

// Binds the values to ?1, ?2, … in order.
template <class... Values>
Result<void> bind_values(Statement& statement, const Values&... values) {
    Result<void> result;
    int index = 0;
    (void)((result = statement.bind(++index, to_value(values))) && ...);
    return result;
}

template <StoredRecord T, std::size_t N>
struct RowLayout {
    static constexpr std::size_t field_count = json::description_of<T>().field_count;

    std::array<std::string_view, N> columns;
    std::array<int, field_count> positions{}; // per field, in declaration order; -1 when not in the layout

    // Every field has a column: what a row must hold to be read.
    constexpr bool covers_every_field() const {
        for (int position : positions)
            if (position < 0)
                return false;
        return true;
    }
};

// A layout of the given columns, in this order.
template <StoredRecord T, class... Names>
constexpr auto row_layout(Names... names) {
    RowLayout<T, sizeof...(Names)> layout{{std::string_view(names)...}};
    std::size_t index = 0;
    json::description_of<T>().for_each([&](const auto& field) {
        layout.positions[index] = -1;
        for (std::size_t p = 0; p < layout.columns.size(); ++p)
            if (layout.columns[p] == field.column_name)
                layout.positions[index] = static_cast<int>(p);
        ++index;
    });
    return layout;
}

// The layout of every field, in declaration order.
template <StoredRecord T>
constexpr auto declared_row_layout() {
    constexpr auto description = json::description_of<T>();
    return std::apply([](const auto&... field) { return row_layout<T>(field.column_name...); },
                      description.fields);
}

// The columns of every field, in declaration order.
template <StoredRecord T>
constexpr auto declared_columns() {
    return declared_row_layout<T>().columns;
}

// "a, b, c"; each column prefixed with `qualifier` and a dot when one is given.
std::string column_list(std::span<const std::string_view> columns, std::string_view qualifier = {});

// What an insert does with a row whose key is taken already.
enum class OnConflict {
    Fail,    // "INSERT INTO"
    Replace, // "INSERT OR REPLACE INTO"
};

// "INSERT INTO table (a, b, …) VALUES (?1, ?2, …)".
std::string insert_statement(std::string_view table, std::span<const std::string_view> columns,
                             OnConflict on_conflict = OnConflict::Fail);

// The insert, then "ON CONFLICT(conflict) DO UPDATE SET a = excluded.a, …"
// for every column not in `kept`, in column order.
std::string upsert_statement(std::string_view table, std::span<const std::string_view> columns,
                             std::string_view conflict, std::initializer_list<std::string_view> kept);

// Reads the fields the layout holds from the current row; the first column
// that fails its read fails the row.
template <StoredRecord T, std::size_t N>
Result<T> read_row(const Statement& row, const RowLayout<T, N>& layout) {
    constexpr RowRules rules = rules_of<T>();
    T record{};
    std::optional<Error> failure;
    std::size_t index = 0;
    json::description_of<T>().for_each([&](const auto& field) {
        int position = layout.positions[index++];
        if (failure || position < 0)
            return;
        using Field = typename std::decay_t<decltype(field)>::type;
        auto value = read_column<Field>(row, position, rules);
        if (value)
            field.get(record) = std::move(*value);
        else
            failure = std::move(value).error();
    });
    if (failure)
        return std::unexpected(std::move(*failure));
    return record;
}

// Binds each field the layout holds to the parameter of its column (?1 for the first).
template <StoredRecord T, std::size_t N>
Result<void> bind_row(Statement& statement, const RowLayout<T, N>& layout, const T& record) {
    Result<void> result;
    std::size_t index = 0;
    json::description_of<T>().for_each([&](const auto& field) {
        int position = layout.positions[index++];
        if (result && position >= 0)
            result = statement.bind(position + 1, to_value(field.get(record)));
    });
    return result;
}

} // namespace base::sqlite
