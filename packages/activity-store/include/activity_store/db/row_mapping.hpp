#pragma once
// Rows of a table and the records that list their fields once: a layout names
// the columns of one statement in order, and each field finds its position by
// the column its description gives. Reading a row, binding a record and the
// column lists of the SQL text all come from the layout.

#include "activity_store/db/activity_database.hpp"
#include "activity_store/db/column_read.hpp"
#include "activity_store/db/statement.hpp"
#include "activity_store/models/activity_source.hpp"
#include "activity_store/models/sim_kind.hpp"

#include "base/expected.hpp"
#include "base/json/fields.hpp"

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace activity_store::db {

template <base::json::Record T, std::size_t N>
struct RowLayout {
    static constexpr std::size_t field_count = base::json::description_of<T>().field_count;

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
template <base::json::Record T, class... Names>
constexpr auto row_layout(Names... names) {
    RowLayout<T, sizeof...(Names)> layout{{std::string_view(names)...}};
    std::size_t index = 0;
    base::json::description_of<T>().for_each([&](const auto& field) {
        layout.positions[index] = -1;
        for (std::size_t p = 0; p < layout.columns.size(); ++p)
            if (layout.columns[p] == field.column_name)
                layout.positions[index] = static_cast<int>(p);
        ++index;
    });
    return layout;
}

// The layout of every field, in declaration order.
template <base::json::Record T>
constexpr auto declared_row_layout() {
    constexpr auto description = base::json::description_of<T>();
    return std::apply([](const auto&... field) { return row_layout<T>(field.column_name...); },
                      description.fields);
}

// "a, b, c".
std::string column_list(std::span<const std::string_view> columns);

// "INSERT INTO table (a, b, …) VALUES (?1, ?2, …)".
std::string insert_statement(std::string_view table, std::span<const std::string_view> columns);

// The insert, then "ON CONFLICT(conflict) DO UPDATE SET a = excluded.a, …"
// for every column not in `kept`, in column order.
std::string upsert_statement(std::string_view table, std::span<const std::string_view> columns,
                             std::string_view conflict, std::initializer_list<std::string_view> kept);

// The stored form of a field's value: texts as TEXT, integers and flags as
// INTEGER (1 or 0), floats as REAL, absent as NULL, a simulator as its
// database code and a source as its id.
template <class T>
SqlValue to_sql(const T& value) {
    if constexpr (base::json::is_optional_v<T>) {
        return value ? to_sql(*value) : SqlValue(nullptr);
    } else if constexpr (std::is_same_v<T, std::string>) {
        return std::string_view(value);
    } else if constexpr (std::is_same_v<T, bool>) {
        return std::int64_t{value ? 1 : 0};
    } else if constexpr (std::is_integral_v<T>) {
        return static_cast<std::int64_t>(value);
    } else if constexpr (std::is_same_v<T, double>) {
        return value;
    } else if constexpr (std::is_same_v<T, SimKind>) {
        return database_code(value);
    } else if constexpr (std::is_same_v<T, ActivitySource>) {
        return source_id(value);
    } else {
        static_assert(sizeof(T) == 0, "no stored form for this type");
    }
}

// Reads the fields the layout holds from the current row; the first column
// that fails its read fails the row.
template <base::json::Record T, std::size_t N>
StoreResult<T> read_row(const Statement& row, const RowLayout<T, N>& layout) {
    T record{};
    std::optional<ActivityStoreError> failure;
    std::size_t index = 0;
    base::json::description_of<T>().for_each([&](const auto& field) {
        int position = layout.positions[index++];
        if (failure || position < 0)
            return;
        using Value = typename std::decay_t<decltype(field)>::type;
        auto value = read_column<Value>(row, position);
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
template <base::json::Record T, std::size_t N>
StoreResult<void> bind_row(Statement& statement, const RowLayout<T, N>& layout, const T& record) {
    StoreResult<void> result;
    std::size_t index = 0;
    base::json::description_of<T>().for_each([&](const auto& field) {
        int position = layout.positions[index++];
        if (result && position >= 0)
            result = statement.bind(position + 1, to_sql(field.get(record)));
    });
    return result;
}

// Runs one writing statement with the record bound by the layout, under the connection's lock.
template <base::json::Record T, std::size_t N>
StoreResult<void> write_row(const ActivityDatabase& database, const std::string& sql,
                            const RowLayout<T, N>& layout, const T& record) {
    auto connection = database.lock();
    auto statement = KW_TRY(connection->prepare(sql));
    KW_TRY(bind_row(statement, layout, record));
    return statement.run();
}

} // namespace activity_store::db
