/*
 * Turns a recorded column failure into a readable message, with the wording chosen by the reason.
 * The column's name and value are read from the row at this point, so the text must be built
 * before the statement steps on.
 */
#include "kerbwise/database/row_rules.hpp"

#include <fmt/format.h>

namespace kerbwise::database {

std::string describe_column_failure(const base::sqlite::ColumnFailure& failure) {
    const base::sqlite::Statement& row = failure.row;
    int index = failure.column;
    switch (failure.reason) {
    case base::sqlite::ColumnFailure::Reason::WrongStorage:
        return fmt::format("column {} (index {}) holds {}, expected {}", row.column_name(index), index,
                           base::sqlite::storage_class_name(row.storage(index)), failure.wanted);
    case base::sqlite::ColumnFailure::Reason::OutOfRange:
        return fmt::format("column {} (index {}) holds {}, out of range for {}", row.column_name(index),
                           index, row.integer(index), failure.wanted);
    // Shares the return after the switch, which also serves a reason outside the enum.
    case base::sqlite::ColumnFailure::Reason::InvalidUtf8:
        break;
    }
    return fmt::format("column {} (index {}) holds text that is not valid UTF-8", row.column_name(index),
                       index);
}

} // namespace kerbwise::database
