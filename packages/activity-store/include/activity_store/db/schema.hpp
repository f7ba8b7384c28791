#pragma once
// Schema version 4 of `activities.db`, and the steps that bring an older file
// there. All of them work on a connection the caller has locked.

#include "activity_store/db/activity_database.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

namespace activity_store::db {

// Five tables and 23 indexes, all "IF NOT EXISTS". Four columns of version 4
// come only from the column migrations, so they follow these.
extern const char* const schema_batch;

// `user_version` as a 32-bit integer; nothing when it cannot be read.
std::optional<std::int32_t> read_schema_version(const LockedConnection& connection);

// Writes version 4 into `user_version`.
StoreResult<void> set_schema_version(const LockedConnection& connection);

// Adds `column` to `table` when the table has no column of exactly that
// name (letter case counts). The names are program constants.
StoreResult<void> add_column_if_missing(const LockedConnection& connection, std::string_view table,
                                        std::string_view column, std::string_view definition);

// The 24 additive migrations, in order; the first failure stops the list.
StoreResult<void> run_column_migrations(const LockedConnection& connection);

// Switches foreign keys on, then brings the schema to version 4.
StoreResult<void> init_schema(const LockedConnection& connection, const std::filesystem::path& path);

} // namespace activity_store::db
