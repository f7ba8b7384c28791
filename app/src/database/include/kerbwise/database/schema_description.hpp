#pragma once
// The fixed description of the tables the assistant may query: a chosen
// subset of tables and columns in words of its own, with example queries.
// It is built into the program, not read from the database.

#include "base/json/fields.hpp"

#include <string>
#include <vector>

namespace kerbwise::database {

struct SchemaColumnInfo {
    std::string name;
    std::string data_type; // "TEXT", "INTEGER" or "REAL"
    std::string description;
};

struct SchemaTableInfo {
    std::string table_name;
    std::string description;
    std::vector<SchemaColumnInfo> columns;
    std::vector<std::string> example_queries;
};

constexpr auto record_description(std::type_identity<SchemaColumnInfo>) {
    using base::json::field;
    using C = SchemaColumnInfo;
    return base::json::record<C>("SchemaColumnInfo", field<&C::name>("name"),
                                 field<&C::data_type>("dataType"), field<&C::description>("description"));
}

constexpr auto record_description(std::type_identity<SchemaTableInfo>) {
    using base::json::field;
    using T = SchemaTableInfo;
    return base::json::record<T>("SchemaTableInfo", field<&T::table_name>("tableName"),
                                 field<&T::description>("description"), field<&T::columns>("columns"),
                                 field<&T::example_queries>("exampleQueries"));
}

// sessions, laps, session_competitors, incidents, activity_events.
std::vector<SchemaTableInfo> build_schema_description();

} // namespace kerbwise::database
