#pragma once
// One write transaction on a locked connection.

#include "activity_store/db/activity_database.hpp"
#include "base/expected.hpp"

namespace activity_store::db {

// Runs `body` between "BEGIN DEFERRED" and "COMMIT". When the body or the
// commit fails while the transaction is still open, it is rolled back (a
// failed rollback is ignored) and the first failure is returned; a failed
// BEGIN is returned at once.
template <class Body>
StoreResult<void> in_deferred_transaction(const LockedConnection& connection, Body&& body) {
    KW_TRY(connection->execute_batch("BEGIN DEFERRED"));
    StoreResult<void> result = body();
    if (result)
        result = connection->execute_batch("COMMIT");
    if (!result && connection->in_transaction())
        (void)connection->execute_batch("ROLLBACK");
    return result;
}

} // namespace activity_store::db
