#pragma once
// Typed reads of one column of the current row, by position. Each accepts
// only the stored values its rule names; anything else is a conversion
// failure (the Database case), which fails the row:
//
//   text        TEXT holding valid UTF-8
//   i32         INTEGER within the signed 32-bit range
//   i64         INTEGER
//   real        REAL, or INTEGER taken as its double
//   flag        as i32; true when not 0
//   optional    NULL is absent, anything else as the rule without "optional"
//
// Two values never fail: a simulator (unreadable text counts as "", which
// reads as Other) and, once read as text, a source (unknown texts are Import).

#include "activity_store/db/statement.hpp"
#include "activity_store/error.hpp"
#include "activity_store/models/activity_source.hpp"
#include "activity_store/models/sim_kind.hpp"

#include "base/json/fields.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace activity_store::db {

StoreResult<std::string> read_text(const Statement& row, int column);
StoreResult<std::int32_t> read_i32(const Statement& row, int column);
StoreResult<std::int64_t> read_i64(const Statement& row, int column);
StoreResult<double> read_real(const Statement& row, int column);
StoreResult<bool> read_flag(const Statement& row, int column);
SimKind read_sim(const Statement& row, int column);
StoreResult<ActivitySource> read_source(const Statement& row, int column);

// The read rule of a record field's type.
template <class T>
StoreResult<T> read_column(const Statement& row, int column) {
    if constexpr (base::json::is_optional_v<T>) {
        if (row.storage(column) == StorageClass::Null)
            return T();
        auto value = read_column<typename T::value_type>(row, column);
        if (!value)
            return std::unexpected(std::move(value).error());
        return T(std::move(*value));
    } else if constexpr (std::is_same_v<T, std::string>) {
        return read_text(row, column);
    } else if constexpr (std::is_same_v<T, bool>) {
        return read_flag(row, column);
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
        return read_i32(row, column);
    } else if constexpr (std::is_same_v<T, std::int64_t>) {
        return read_i64(row, column);
    } else if constexpr (std::is_same_v<T, double>) {
        return read_real(row, column);
    } else if constexpr (std::is_same_v<T, SimKind>) {
        return read_sim(row, column);
    } else if constexpr (std::is_same_v<T, ActivitySource>) {
        return read_source(row, column);
    } else {
        static_assert(sizeof(T) == 0, "no column read for this type");
    }
}

} // namespace activity_store::db
