/*
 * Supplies the activity store's own pieces for the generic row mapping: the error text for a
 * column that can't be read, and the way two enums go to and from text columns. Each enum has one
 * overload for writing and one for reading. The readers treat unreadable text differently: one
 * settles for a fallback answer, the other returns the error.
 */
#include "activity_store/db/row_rules.hpp"

#include <fmt/format.h>

namespace activity_store {

namespace db {
namespace {

// The stored kind as the conversion texts name it: "Null", "Integer", "Real", "Text", "Blob".
std::string_view kind_name(base::sqlite::StorageClass storage) {
    using base::sqlite::StorageClass;
    switch (storage) {
    case StorageClass::Integer:
        return "Integer";
    case StorageClass::Real:
        return "Real";
    case StorageClass::Text:
        return "Text";
    case StorageClass::Blob:
        return "Blob";
    case StorageClass::Null:
        return "Null";
    }
    return "Null";
}

} // namespace

// The statement must still stand on the failing row, because the stored kind and the number are
// read from it again for the message.
std::string describe_column_failure(const base::sqlite::ColumnFailure& failure) {
    const base::sqlite::Statement& row = failure.row;
    int column = failure.column;
    switch (failure.reason) {
    case base::sqlite::ColumnFailure::Reason::WrongStorage:
        return fmt::format("Invalid column type {} at index: {}, name: {}", kind_name(row.storage(column)),
                           column, row.column_name(column));
    case base::sqlite::ColumnFailure::Reason::OutOfRange:
        return fmt::format("Integer {} out of range at index {}", row.integer(column), column);
    case base::sqlite::ColumnFailure::Reason::InvalidUtf8:
        // Leaves the switch for the return below, which holds the UTF-8 message and also gives the
        // function a result on every path.
        break;
    }
    return fmt::format("Invalid UTF-8 text at index: {}, name: {}", column, row.column_name(column));
}

} // namespace db

base::sqlite::Value stored_value(SimKind sim) {
    return database_code(sim);
}

// The unnamed first parameter carries no data; it picks the overload by type, which a return type
// alone can't do.
base::sqlite::Result<SimKind> read_stored(std::type_identity<SimKind>, const base::sqlite::Statement& row,
                                          int column, const base::sqlite::RowRules& rules) {
    auto text = base::sqlite::read_text(row, column, rules);
    // A failed read isn't passed on: an empty string is looked up instead, so one odd value
    // doesn't make the whole row unreadable.
    return sim_kind_from_str(text ? *text : std::string());
}

base::sqlite::Value stored_value(ActivitySource source) {
    return source_id(source);
}

base::sqlite::Result<ActivitySource> read_stored(std::type_identity<ActivitySource>,
                                                 const base::sqlite::Statement& row, int column,
                                                 const base::sqlite::RowRules& rules) {
    return activity_source_from_stored(KW_TRY(base::sqlite::read_text(row, column, rules)));
}

} // namespace activity_store
