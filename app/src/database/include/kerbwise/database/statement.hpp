#pragma once
// The session database's statements are the shared SQLite statement owner:
// values are bound by position only, outside text never becomes part of a
// statement.

#include "kerbwise/database/connection.hpp"

#include "base/sqlite/statement.hpp"

namespace kerbwise::database {

using Statement = base::sqlite::Statement;
using StorageClass = base::sqlite::StorageClass;
using base::sqlite::storage_class_name;

} // namespace kerbwise::database
