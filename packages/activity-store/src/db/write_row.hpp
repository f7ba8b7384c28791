#pragma once
// One writing statement with a record bound by its layout, under the
// connection's lock.

#include "activity_store/db/activity_database.hpp"
#include "base/expected.hpp"
#include "base/sqlite/row_mapping.hpp"

#include <string>

namespace activity_store::db {

template <base::sqlite::StoredRecord T, std::size_t N>
StoreResult<void> write_row(const ActivityDatabase& database, const std::string& sql,
                            const base::sqlite::RowLayout<T, N>& layout, const T& record) {
    auto connection = database.lock();
    auto statement = KW_TRY(connection->prepare(sql));
    KW_TRY(base::sqlite::bind_row(statement, layout, record));
    return statement.run();
}

} // namespace activity_store::db
