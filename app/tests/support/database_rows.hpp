#pragma once
// Test support: the rows of a query on a database file as the program left
// it, each an array of its values, read on a connection of the test's own.

#include "base/sqlite/connection.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>

namespace kerbwise::testing {

// Every row of the query (with `bound` as its parameter ?1 when given).
inline nlohmann::json rows(const std::filesystem::path& database, const std::string& sql,
                           const std::string& bound = {}) {
    nlohmann::json out = nlohmann::json::array();
    auto connection = base::sqlite::Connection::open(database, 5000);
    if (!connection) {
        ADD_FAILURE() << database << ": " << connection.error().message;
        return out;
    }
    auto statement = connection->prepare(sql);
    if (!statement || (!bound.empty() && !statement->bind(1, std::string_view(bound)))) {
        ADD_FAILURE() << sql << ": " << connection->last_error_message();
        return out;
    }
    while (true) {
        auto more = statement->step();
        if (!more || !*more)
            break;
        nlohmann::json row = nlohmann::json::array();
        for (int column = 0; column < statement->column_count(); ++column) {
            using base::sqlite::StorageClass;
            switch (statement->storage(column)) {
            case StorageClass::Integer:
                row.push_back(statement->integer(column));
                break;
            case StorageClass::Real:
                row.push_back(statement->real(column));
                break;
            case StorageClass::Text:
                row.push_back(std::string(statement->text(column)));
                break;
            default:
                row.push_back(nullptr);
            }
        }
        out.push_back(std::move(row));
    }
    return out;
}

} // namespace kerbwise::testing
