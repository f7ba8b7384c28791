#pragma once
// The session database's rules for its rows, which each of its records
// declares: a stored flag is true exactly when 1 (any other integer reads as
// false, NULL fails the row), and a value a column does not accept reads
// "column {name} (index {n}) holds …".

#include "base/sqlite/row_mapping.hpp"

#include <string>

namespace kerbwise::database {

std::string describe_column_failure(const base::sqlite::ColumnFailure& failure);

inline constexpr base::sqlite::RowRules session_db_rows{base::sqlite::StoredFlag::TrueOnlyWhenOne,
                                                        &describe_column_failure};

} // namespace kerbwise::database
