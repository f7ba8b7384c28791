/*
 * Reads single columns of the current row into C++ values, with the overload chosen by the type of
 * the output. The stored class is checked before the value is read, so a mismatch is an error and
 * not a silent conversion. On failure the output keeps its old value and the message names the
 * column.
 */
#include "kerbwise/database/row_mapping.hpp"

#include "base/text.hpp"

#include <fmt/format.h>
#include <limits>

namespace kerbwise::database {

namespace detail {

std::string column_type_message(const Statement& row, int index, std::string_view wanted) {
    return fmt::format("column {} (index {}) holds {}, expected {}", row.column_name(index), index,
                       storage_class_name(row.storage(index)), wanted);
}

// Prints the value as an integer, so the caller must have found INTEGER storage first.
std::string column_range_message(const Statement& row, int index, std::string_view wanted) {
    return fmt::format("column {} (index {}) holds {}, out of range for {}", row.column_name(index), index,
                       row.integer(index), wanted);
}

std::string column_utf8_message(const Statement& row, int index) {
    return fmt::format("column {} (index {}) holds text that is not valid UTF-8", row.column_name(index),
                       index);
}

} // namespace detail

std::expected<void, std::string> read_column(const Statement& row, int index, std::string& out) {
    if (row.storage(index) != StorageClass::Text)
        return std::unexpected(detail::column_type_message(row, index, "TEXT"));
    std::string_view text = row.text(index);
    if (!base::text::is_valid_utf8(text))
        return std::unexpected(detail::column_utf8_message(row, index));
    // Copies the bytes, since SQLite's text lasts only until the statement moves on.
    out.assign(text);
    return {};
}

std::expected<void, std::string> read_column(const Statement& row, int index, std::int32_t& out) {
    if (row.storage(index) != StorageClass::Integer)
        return std::unexpected(detail::column_type_message(row, index, "INTEGER"));
    std::int64_t value = row.integer(index);
    // Tested before the cast, which would turn 3000000000 into -1294967296.
    if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        return std::unexpected(detail::column_range_message(row, index, "i32"));
    out = static_cast<std::int32_t>(value);
    return {};
}

std::expected<void, std::string> read_column(const Statement& row, int index, std::int64_t& out) {
    if (row.storage(index) != StorageClass::Integer)
        return std::unexpected(detail::column_type_message(row, index, "INTEGER"));
    out = row.integer(index);
    return {};
}

std::expected<void, std::string> read_column(const Statement& row, int index, double& out) {
    switch (row.storage(index)) {
    // Whole numbers are accepted as well, because an expression such as COUNT(*) yields INTEGER.
    // Above 2^53 the conversion may round: 9007199254740993 becomes 9007199254740992.
    case StorageClass::Integer:
        out = static_cast<double>(row.integer(index));
        return {};
    case StorageClass::Real:
        out = row.real(index);
        return {};
    // TEXT, BLOB and NULL all end here, so a nullable column cannot be read through this overload
    // alone.
    default:
        return std::unexpected(detail::column_type_message(row, index, "REAL"));
    }
}

std::expected<void, std::string> read_column(const Statement& row, int index, bool& out) {
    // Stored as 1 or 0; any other integer reads as false, NULL fails the row.
    std::int32_t value = 0;
    // Goes through the 32-bit overload, so an integer beyond that range fails the row before the
    // comparison is reached.
    KW_TRY(read_column(row, index, value));
    out = value == 1;
    return {};
}

} // namespace kerbwise::database
