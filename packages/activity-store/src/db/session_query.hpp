#pragma once
// Statements over one session's rows, its id bound as ?1.

#include "activity_store/db/activity_database.hpp"
#include "activity_store/db/listing.hpp"
#include "base/expected.hpp"

#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

namespace activity_store::db {

inline StoreResult<base::sqlite::Statement>
session_statement(const LockedConnection& connection, std::string_view sql, std::string_view session_id) {
    auto statement = KW_TRY(connection->prepare(sql));
    KW_TRY(statement.bind(1, session_id));
    return statement;
}

// The first row's leading columns as Ts.
template <class... T>
StoreResult<std::tuple<T...>> session_values(const LockedConnection& connection, std::string_view sql,
                                             std::string_view session_id) {
    auto statement = KW_TRY(session_statement(connection, sql, session_id));
    return single_row<T...>(statement);
}

// Every row of the statement through `read`, by the listing rule.
template <class Read>
auto session_listing(const LockedConnection& connection, std::string_view sql, std::string_view session_id,
                     Read&& read)
    -> StoreResult<
        std::vector<typename std::invoke_result_t<Read&, const base::sqlite::Statement&>::value_type>> {
    auto statement = KW_TRY(session_statement(connection, sql, session_id));
    return collect_rows(statement, read);
}

} // namespace activity_store::db
