#pragma once
// The store's statements are the shared SQLite statement owner: every value
// reaches SQLite through bind (?1, ?2, …); nothing is ever written into SQL text.

#include "base/sqlite/statement.hpp"

namespace activity_store::db {

using Statement = base::sqlite::Statement;
using SqlValue = base::sqlite::Value;
using StorageClass = base::sqlite::StorageClass;
using base::sqlite::storage_class_name;

} // namespace activity_store::db
