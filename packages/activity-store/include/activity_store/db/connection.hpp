#pragma once
// The store's connection is the shared SQLite connection owner.

#include "activity_store/db/statement.hpp"

#include "base/sqlite/connection.hpp"

namespace activity_store::db {

using Connection = base::sqlite::Connection;

} // namespace activity_store::db
