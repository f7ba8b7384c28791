/*
 * Reads single columns of a SQLite row into C++ types and reports an unexpected stored kind as an
 * error that names the column. The stored kind is checked before a value is fetched, so SQLite's
 * own silent conversions, such as a word read as the integer 0, don't come into play. The narrower
 * readers build on the wider ones: flags on 32-bit integers, those on 64-bit integers, and the
 * enum readers on text.
 */
#include "activity_store/db/column_read.hpp"

#include "base/expected.hpp"
#include "base/text.hpp"

#include <fmt/format.h>

#include <limits>

namespace activity_store::db {
namespace {

// Carries code 0, because no SQLite call failed; the value just didn't fit.
std::unexpected<ActivityStoreError> conversion_failure(std::string message) {
    return std::unexpected(ActivityStoreError(DatabaseError{0, std::move(message)}));
}

// The stored kind as the conversion texts name it: "Null", "Integer", "Real", "Text", "Blob".
std::string_view kind_name(StorageClass storage) {
    switch (storage) {
    case StorageClass::Integer: return "Integer";
    case StorageClass::Real: return "Real";
    case StorageClass::Text: return "Text";
    case StorageClass::Blob: return "Blob";
    case StorageClass::Null: return "Null";
    }
    return "Null";
}

std::unexpected<ActivityStoreError> wrong_storage(const Statement& row, int column) {
    return conversion_failure(fmt::format("Invalid column type {} at index: {}, name: {}",
                                          kind_name(row.storage(column)), column, row.column_name(column)));
}

} // namespace

// NULL is an error here, not an empty string. The result is a copy, since SQLite's own text lasts
// only until the statement moves on.
StoreResult<std::string> read_text(const Statement& row, int column) {
    if (row.storage(column) != StorageClass::Text)
        return wrong_storage(row, column);
    std::string_view text = row.text(column);
    if (!base::text::is_valid_utf8(text))
        return conversion_failure(
            fmt::format("Invalid UTF-8 text at index: {}, name: {}", column, row.column_name(column)));
    return std::string(text);
}

StoreResult<std::int64_t> read_i64(const Statement& row, int column) {
    if (row.storage(column) != StorageClass::Integer)
        return wrong_storage(row, column);
    return row.integer(column);
}

StoreResult<std::int32_t> read_i32(const Statement& row, int column) {
    std::int64_t value = KW_TRY(read_i64(row, column));
    // Checked before the cast: 2147483648 gives an error instead of wrapping to a negative number.
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return conversion_failure(fmt::format("Integer {} out of range at index {}", value, column));
    return static_cast<std::int32_t>(value);
}

StoreResult<double> read_real(const Statement& row, int column) {
    switch (row.storage(column)) {
    case StorageClass::Real:
        return row.real(column);
    // A whole number may be stored as an integer, so 90 reads as 90.0.
    case StorageClass::Integer:
        return static_cast<double>(row.integer(column));
    default:
        return wrong_storage(row, column);
    }
}

StoreResult<bool> read_flag(const Statement& row, int column) {
    return KW_TRY(read_i32(row, column)) != 0;
}

// Has no way to fail: for a column that can't be read, sim_kind_from_str gets an empty string and
// its answer stands.
SimKind read_sim(const Statement& row, int column) {
    auto text = read_text(row, column);
    return sim_kind_from_str(text ? *text : std::string());
}

// Unlike read_sim, a column that can't be read is passed on as an error.
StoreResult<ActivitySource> read_source(const Statement& row, int column) {
    return activity_source_from_stored(KW_TRY(read_text(row, column)));
}

} // namespace activity_store::db
