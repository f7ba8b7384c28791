/*
 * Holds the schema description to account from both ends. One test compares its shape with a list
 * of expected counts, another reads it as the JSON answer of session_db_get_schema, and the last
 * runs SQL built from it, so that a described column or example query that a fresh database cannot
 * serve fails here.
 */
#include "kerbwise/database/schema_description.hpp"
#include "session_db_fixture.hpp"

namespace kerbwise::database::testing {
namespace {

using nlohmann::json;

TEST(SchemaDescription, FiveTablesWithTheirColumnsAndExamples) {
    auto tables = build_schema_description();
    struct Expected {
        std::string table;
        std::size_t columns;
        std::size_t examples;
    };
    // Compared by position, so a change in the order of the tables fails too, not just a change in
    // the counts.
    const std::vector<Expected> expected = {{"sessions", 9, 1},
                                            {"laps", 6, 2},
                                            {"session_competitors", 13, 2},
                                            {"incidents", 3, 1},
                                            {"activity_events", 6, 3}};
    // Stops the test on a mismatch, because the loop below indexes `expected` by the size of
    // `tables`.
    ASSERT_EQ(tables.size(), expected.size());
    for (std::size_t i = 0; i < tables.size(); ++i) {
        EXPECT_EQ(tables[i].table_name, expected[i].table);
        EXPECT_EQ(tables[i].columns.size(), expected[i].columns);
        EXPECT_EQ(tables[i].example_queries.size(), expected[i].examples);
    }
}

class SchemaCommandTest : public SessionDbTest {};

TEST_F(SchemaCommandTest, AnsweredOnceOpenTheSameEveryTime) {
    // Has to come before init(): the fixture starts with a closed database, and even this fixed
    // text is refused until it is open.
    EXPECT_EQ(error("session_db_get_schema"), "Database not initialized");
    init();
    auto first = call("session_db_get_schema");
    ASSERT_TRUE(first);
    EXPECT_EQ(first, call("session_db_get_schema"));
    // Compared as raw text, since a parsed nlohmann::json object sorts its keys and would hide
    // their order.
    EXPECT_TRUE(first->starts_with(
        R"x([{"tableName":"sessions","description":"Racing sessions (practice, qualifying, race)",)x"
        R"x("columns":[{"name":"id","dataType":"TEXT","description":"Unique session ID"},)x"));
}

// The examples are what the model copies: each passes the guard and runs.
TEST_F(SchemaCommandTest, EveryExampleQueryRunsOnAFreshDatabase) {
    init();
    for (const auto& table : build_schema_description()) {
        // With no rows stored, a good column gives rowCount 0, while an unknown one makes the
        // query fail and answer() reports it.
        for (const auto& column : table.columns)
            EXPECT_EQ(answer("session_db_query",
                             {{"sql", "SELECT " + column.name + " FROM " + table.table_name}})["rowCount"],
                      0)
                << table.table_name << "." << column.name;
        for (const auto& example : table.example_queries) {
            SCOPED_TRACE(example);
            // Success is the whole check: a query such as SELECT COUNT(*) returns a row even from
            // an empty table, so no row count is expected.
            auto result = call("session_db_query", {{"sql", example}, {"limit", 50}});
            EXPECT_TRUE(result) << result.error();
        }
    }
}

} // namespace
} // namespace kerbwise::database::testing
