#pragma once
// Reading the rows of a statement into records.

#include "activity_store/db/row_rules.hpp"
#include "base/expected.hpp"
#include "base/sqlite/statement.hpp"

#include <optional>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace activity_store::db {

// Every row through `read`: a row it fails to convert is left out, and a
// failure while fetching the next row ends the list with the rows read so
// far. Neither is reported: a listing shows what it can read.
template <class Read>
auto collect_rows(base::sqlite::Statement& statement, Read&& read) {
    using Record = typename std::invoke_result_t<Read&, const base::sqlite::Statement&>::value_type;
    std::vector<Record> rows;
    while (true) {
        auto more = statement.step();
        if (!more || !*more)
            break;
        if (auto row = read(std::as_const(statement)))
            rows.push_back(std::move(*row));
    }
    return rows;
}

// The first row through `read`, or nothing when there is none. Unlike a
// listing, a row that fails to convert is reported.
template <class Read>
auto first_row(base::sqlite::Statement& statement, Read&& read) -> StoreResult<
    std::optional<typename std::invoke_result_t<Read&, const base::sqlite::Statement&>::value_type>> {
    if (!KW_TRY(statement.step()))
        return std::nullopt;
    return KW_TRY(read(std::as_const(statement)));
}

// The leading columns of the first row, read as Ts; a statement without rows
// fails like a row that does not convert.
template <class... T>
StoreResult<std::tuple<T...>> single_row(base::sqlite::Statement& statement) {
    if (!KW_TRY(statement.step()))
        return std::unexpected(ActivityStoreError(DatabaseError{0, "Query returned no rows"}));
    std::tuple<T...> values;
    StoreResult<void> result;
    int column = 0;
    auto read = [&](auto& out) {
        auto cell = base::sqlite::read_column<std::decay_t<decltype(out)>>(std::as_const(statement), column++,
                                                                           store_rows);
        if (cell)
            out = std::move(*cell);
        else
            result = std::unexpected(std::move(cell).error());
        return result.has_value();
    };
    std::apply([&](auto&... value) { (read(value) && ...); }, values);
    if (!result)
        return std::unexpected(std::move(result).error());
    return values;
}

} // namespace activity_store::db
