#include "activity_store/db/row_age.hpp"

#include "base/expected.hpp"

#include <fmt/format.h>

namespace activity_store::db {

StoreResult<std::int32_t> delete_rows_older_than(const ActivityDatabase& database, std::string_view table,
                                                 std::int32_t days_to_keep) {
    // "-30 days"; a negative number gives "--5 days", which SQLite's datetime()
    // does not take: NULL, so no row matches.
    std::string modifier = fmt::format("-{} days", days_to_keep);
    std::string sql = fmt::format("DELETE FROM {} WHERE created_at < datetime('now', ?1)", table);
    auto connection = database.lock();
    auto statement = KW_TRY(connection->prepare(sql));
    KW_TRY(statement.bind(1, std::string_view(modifier)));
    KW_TRY(statement.run());
    return static_cast<std::int32_t>(connection->changes());
}

} // namespace activity_store::db
