#pragma once
// The store's rules for its rows, which each of its records declares: a
// stored flag is true when not 0, and a value a column does not accept reads
// "Invalid column type {Kind} at index: {n}, name: {column}" (or the texts of
// invalid UTF-8 and of an integer out of range), shown after "Database
// error: ". Its two enumerations have stored forms of their own, which never
// fail a row: a simulator is its database code (unreadable text counts as "",
// which reads as Other), a source its id (once read as text, unknown texts
// are Import).

#include "activity_store/models/activity_source.hpp"
#include "activity_store/models/sim_kind.hpp"
#include "base/sqlite/row_mapping.hpp"

#include <string>

namespace activity_store {

namespace db {

std::string describe_column_failure(const base::sqlite::ColumnFailure& failure);

inline constexpr base::sqlite::RowRules store_rows{base::sqlite::StoredFlag::TrueWhenNotZero,
                                                   &describe_column_failure};

} // namespace db

base::sqlite::Value stored_value(SimKind sim);
base::sqlite::Result<SimKind> read_stored(std::type_identity<SimKind>, const base::sqlite::Statement& row,
                                          int column, const base::sqlite::RowRules& rules);

base::sqlite::Value stored_value(ActivitySource source);
base::sqlite::Result<ActivitySource> read_stored(std::type_identity<ActivitySource>,
                                                 const base::sqlite::Statement& row, int column,
                                                 const base::sqlite::RowRules& rules);

} // namespace activity_store
