/*
 * Tests the free-form SELECT command in layers: the text guard that accepts, cuts or refuses SQL
 * text and adds a LIMIT, the read-only runner that executes it under time and size bounds, and the
 * command that joins them and shapes the errors. The first test calls the guard alone and the last
 * two call the runner alone on the locked connection, while those between go through the command.
 * The fixture's 120 laps exceed both the default limit of 50 and the ceiling of 100, so that
 * cutting becomes visible.
 */
#include "base/json/write.hpp"
#include "kerbwise/database/query_text_guard.hpp"
#include "kerbwise/database/read_only_query.hpp"
#include "session_db_fixture.hpp"

#include <fmt/format.h>

namespace kerbwise::database::testing {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

TEST(QueryGuard, StatementTextOrRefusal) {
    struct Case {
        std::string sql;
        std::uint32_t limit;
        std::expected<std::string, std::string> outcome;
    };
    auto refused = [](std::string text) { return std::unexpected(std::move(text)); };
    // The limit is held to at most 100 and added after the first statement, once trailing comments
    // and spaces are gone. Semicolons and dashes inside quotes or brackets do not end that
    // statement. The word limit within it, even in a literal, returns the text unchanged; in a
    // trailing comment or a later statement it does not count. Forbidden words are searched in the
    // whole text and inside longer words, so created_at trips CREATE, and not in order of
    // appearance: DELETE is reported although DROP stands earlier.
    const std::vector<Case> cases = {
        {"  select * from laps", 50, "  select * from laps LIMIT 50"},
        {"SELECT", 50, "SELECT LIMIT 50"},
        {"SELECT * FROM laps", 250, "SELECT * FROM laps LIMIT 100"},
        {"SELECT * FROM laps", 0, "SELECT * FROM laps LIMIT 0"},
        {"select * from laps limit 5", 50, "select * from laps limit 5"},
        {"SELECT * FROM laps;", 50, "SELECT * FROM laps LIMIT 50"},
        {"SELECT * FROM laps ;  SELECT 2", 50, "SELECT * FROM laps LIMIT 50"},
        {"SELECT * FROM laps -- the fastest\n", 50, "SELECT * FROM laps LIMIT 50"},
        {"SELECT * FROM laps /* all */ ;", 50, "SELECT * FROM laps LIMIT 50"},
        {"SELECT '--;' AS x, \"a;b\" FROM [we;ird] -- c", 50,
         "SELECT '--;' AS x, \"a;b\" FROM [we;ird] LIMIT 50"},
        {"SELECT 'it''s' ; x", 50, "SELECT 'it''s' LIMIT 50"},
        {"SELECT * FROM laps -- no limit needed", 50, "SELECT * FROM laps LIMIT 50"},
        {"SELECT * FROM laps; SELECT 'limit'", 50, "SELECT * FROM laps LIMIT 50"},
        {"SELECT * FROM laps LIMIT 3; -- done", 50, "SELECT * FROM laps LIMIT 3; -- done"},
        {"SELECT * FROM laps WHERE id <> 'limit'", 50, "SELECT * FROM laps WHERE id <> 'limit'"},
        {"\u00a0\u3000SELECT 1\u2028", 50, "\u00a0\u3000SELECT 1\u2028 LIMIT 50"}, // Unicode White_Space
        {"\u017felect 1", 50, "\u017felect 1 LIMIT 50"},                           // long s upper-cases to S
        {"", 50, refused("Only SELECT queries are allowed")},
        {"-- note\nSELECT 1", 50, refused("Only SELECT queries are allowed")},
        {"WITH x AS (SELECT 1) SELECT * FROM x", 50, refused("Only SELECT queries are allowed")},
        {"(SELECT 1)", 50, refused("Only SELECT queries are allowed")},
        {"DELETE FROM laps", 50, refused("Only SELECT queries are allowed")},
        {"SELECT 1; DROP TABLE laps; DELETE FROM laps", 50, refused("DELETE is not allowed")},
        {"SELECT 1; update laps set valid = 0", 50, refused("UPDATE is not allowed")},
        {"SELECT 1; ATTACH 'x.db' AS x", 50, refused("ATTACH is not allowed")},
        {"SELECT created_at FROM chat_messages", 50, refused("CREATE is not allowed")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(guarded_statement_text(c.sql, c.limit), c.outcome);
    }
}

class GuardedQueryTest : public SessionDbTest {
  protected:
    // The time limit is short so that the endless query below ends quickly, and 64 * 1024 is the
    // 65536 in the expected size refusals.
    GuardedQueryTest()
        : SessionDbTest(DatabaseSettings{.query_time_limit = 100ms, .query_answer_max_bytes = 64 * 1024}) {}

    void SetUp() override {
        init();
        create_session(session("s1"));
        raw_sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 120) "
                "INSERT INTO laps (id, session_id, lap_number, lap_time, valid, recorded_at) "
                "SELECT 'l' || i, 's1', i, 100.0 + i, 1, i FROM n");
    }

    // A null limit sends no limit key, which leaves the command to its default of 50. The empty
    // json() default argument is null too.
    json query(const std::string& sql, json limit = json()) {
        json args = {{"sql", sql}};
        if (!limit.is_null())
            args["limit"] = limit;
        return answer("session_db_query", args);
    }
    std::string refusal(const std::string& sql) { return error("session_db_query", {{"sql", sql}}); }
};

TEST_F(GuardedQueryTest, TheCapAndTheTruncatedFlag) {
    struct Case {
        std::string sql;
        json limit;
        std::size_t rows;
        bool truncated;
    };
    // In these cases truncated is true where the row count reaches the limit as asked, before the
    // ceiling: 7 rows for 7 and 0 for 0 are, while 100 rows for an asked 250 and 5 rows for the
    // default 50 are not.
    const std::vector<Case> cases = {
        {"  select * from laps", json(), 50, true},
        {"SELECT * FROM laps", nullptr, 50, true},
        {"SELECT * FROM laps;", json(), 50, true},
        {"SELECT * FROM laps -- every lap", json(), 50, true},
        {"SELECT * FROM laps -- no limit please", json(), 50, true},
        {"SELECT * FROM laps", 250, 100, false},
        {"SELECT * FROM laps", 0, 0, true},
        {"SELECT * FROM laps", 7, 7, true},
        {"select * from laps limit 5", json(), 5, false},
        {"SELECT * FROM laps WHERE lap_number > 118", json(), 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql + " " + c.limit.dump());
        json result = query(c.sql, c.limit);
        EXPECT_EQ(result["rows"].size(), c.rows);
        EXPECT_EQ(result["rowCount"], c.rows);
        EXPECT_EQ(result["truncated"], c.truncated);
    }
    for (json limit : {json(-1), json(2.5), json("50")}) {
        EXPECT_TRUE(error("session_db_query", {{"sql", "SELECT 1"}, {"limit", limit}})
                        .starts_with("invalid args `limit` for command `session_db_query`: "));
    }
}

TEST_F(GuardedQueryTest, ColumnsAndCells) {
    EXPECT_EQ(
        *call("session_db_query", {{"sql", "SELECT 42 AS answer, 2.5, NULL AS empty, 'Spa' AS track, "
                                           "X'010203' AS raw, 1e999 AS huge, CAST(X'FF41' AS TEXT) AS bad"}}),
        R"({"columns":["answer","2.5","empty","track","raw","huge","bad"],)"
        R"("rows":[[42,2.5,null,"Spa","<blob 3 bytes>",null,")"
        "\uFFFD"
        R"(A"]],"rowCount":1,"truncated":false})");
    EXPECT_EQ(query("SELECT COUNT(*) FROM laps")["columns"], json::parse("[\"COUNT(*)\"]"));
    EXPECT_EQ(query("SELECT COUNT(*) AS n FROM laps")["columns"], json::parse(R"(["n"])"));
    // Column names come from the statement, not from the rows, so they are there even when nothing
    // matches.
    EXPECT_EQ(query("SELECT lap_number FROM laps WHERE id = 'nobody'"),
              json::parse(R"({"columns":["lap_number"],"rows":[],"rowCount":0,"truncated":false})"));
}

TEST_F(GuardedQueryTest, CompileAndParameterErrors) {
    // The message quotes the text after the guard has added its LIMIT, and the offset counts into
    // that text: SELECT and a space fill 0 to 6, so LIMIT starts at 7.
    EXPECT_EQ(refusal("SELECT"), "Query error: near \"LIMIT\": syntax error in SELECT LIMIT 50 at offset 7");
    EXPECT_EQ(refusal("SELECT no_such_column FROM laps"),
              "Query error: no such column: no_such_column in SELECT no_such_column FROM laps LIMIT 50 at "
              "offset 7");
    EXPECT_EQ(refusal("SELECT * FROM pit_stops"), "Query error: no such table: pit_stops");
    // No parameters are passed, so a placeholder compiles and then fails at execution, hence the
    // other prefix.
    EXPECT_EQ(refusal("SELECT * FROM laps WHERE id = ?"),
              "Query execution error: Wrong number of parameters passed to query. Got 0, needed 1");
}

TEST_F(GuardedQueryTest, RefusalsComeInTheirOrder) {
    EXPECT_EQ(refusal("DROP TABLE laps"), "Only SELECT queries are allowed");
    EXPECT_EQ(refusal("SELECT * FROM laps WHERE 'drop' <> 'delete'"), "DELETE is not allowed");
    EXPECT_EQ(query("SELECT COUNT(*) FROM laps")["rows"], json::parse("[[120]]"));

    // A slot without a database, handed straight to the command body, shows the order of checks: a
    // missing sql is reported before the closed database, and the closed database before the
    // forbidden DELETE.
    DatabaseSlot closed;
    auto body = find_session_db_command("session_db_query")->body;
    EXPECT_EQ(body(closed, {{"sql", "DELETE FROM laps"}}), base::refuse("Database not initialized"));
    EXPECT_EQ(
        body(closed, json::object()),
        base::refuse("invalid args `sql` for command `session_db_query`: command session_db_query missing "
                     "required key sql"));
}

// SQL a language model could be talked into writing: nothing may write,
// reach outside SQLite or hold the window thread.
TEST_F(GuardedQueryTest, HostileStatements) {
    struct Case {
        std::string sql;
        std::string refusal;
    };
    // ATTACH is stopped by the text guard although it follows the first statement; the others fail
    // at execution. The recursive count never yields a row, so no row limit can end it and the 100
    // ms limit has to. Malformed JSON is an ordinary runtime error and is passed on.
    const std::vector<Case> cases = {
        {"SELECT fts3_tokenizer('simple', fts3_tokenizer('porter'))",
         "Query execution error: fts3tokenize disabled"},
        {"SELECT load_extension('/tmp/evil.so')", "Query execution error: not authorized"},
        {"SELECT 1; ATTACH DATABASE '/tmp/other.db' AS other", "ATTACH is not allowed"},
        {"SELECT count(*) FROM (WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x "
         "FROM c)",
         "Query execution error: interrupted"},
        {"SELECT json_extract('{broken', '$.a') FROM laps", "Query execution error: malformed JSON"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(refusal(c.sql), c.refusal);
    }
    // What follows the first statement never runs.
    EXPECT_EQ(query("SELECT 1; PRAGMA foreign_keys = OFF")["rows"], json::parse("[[1]]"));
    // The connection still answers, and its foreign keys are still on.
    EXPECT_EQ(query("SELECT COUNT(*) FROM laps")["rows"], json::parse("[[120]]"));
    EXPECT_EQ(query("SELECT * FROM pragma_foreign_keys")["rows"], json::parse("[[1]]"));
}

// One function call can build a value of gigabytes in a single step, which
// no time limit sees; a query may not make values beyond a mebibyte, nor an
// answer beyond its bound, and it runs on a read-only connection of its own.
TEST_F(GuardedQueryTest, ValuesAndAnswersAreBounded) {
    struct Case {
        std::string sql;
        std::string refusal;
    };
    // hex() of 400,000 bytes gives 800,000 characters, still under a mebibyte, and replacing its
    // 400,000 pairs with six characters each asks for 2,400,000. The group_concat value of 120
    // laps, about 120,000 bytes, passes the value bound and fails on the answer bound, as do 50
    // rows of 2000 characters, 100,000 together.
    const std::vector<Case> cases = {
        {"SELECT randomblob(1000000000)", "Query execution error: string or blob too big"},
        {"SELECT zeroblob(1000000000)", "Query execution error: string or blob too big"},
        {"SELECT replace(hex(zeroblob(400000)), '00', 'abcdef')",
         "Query execution error: string or blob too big"},
        {"SELECT group_concat(printf('%.*c', 1000, 'x')) FROM laps",
         "Query execution error: the answer is larger than 65536 bytes"},
        {"SELECT printf('%.*c', 2000, 'x') FROM laps",
         "Query execution error: the answer is larger than 65536 bytes"},
        // 20,000 bytes of value, 120,000 of answer: each escapes to six.
        {"SELECT printf('%.*c', 20000, char(1))",
         "Query execution error: the answer is larger than 65536 bytes"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sql);
        EXPECT_EQ(refusal(c.sql), c.refusal);
    }
    // SQLite's printf() gives up at the limit with NULL, at once.
    EXPECT_EQ(query("SELECT printf('%.*c', 300000000, 'x')")["rows"], json::parse("[[null]]"));
    // Within the bounds, the same kinds of values come back.
    EXPECT_EQ(query("SELECT length(printf('%.*c', 1000000, 'x')), length(randomblob(1000))")["rows"],
              json::parse("[[1000000,1000]]"));
    EXPECT_EQ(query("SELECT length(printf('%.*c', 500, 'x')) FROM laps LIMIT 2")["rowCount"], 2);
}

// The bound is on the rows' JSON text as it is sent: an answer exactly the
// bound's size comes back, one byte more is refused, whatever its texts escape to.
TEST_F(GuardedQueryTest, TheAnswerBoundCountsTheTextAsSent) {
    const std::vector<std::string> cases = {
        "SELECT 'Spa' AS track, NULL AS empty FROM laps LIMIT 3",
        "SELECT char(1, 2, 31) || 'a' FROM laps LIMIT 4",
        "SELECT '\"quoted\" back\\slash', char(8, 9, 10, 12, 13), char(127)",
        "SELECT 'Eau Rouge \u00e9\u2014\U0001F3C1', CAST(X'FF41' AS TEXT)",
        "SELECT '' FROM laps LIMIT 2",
    };
    // Holding the lock gives direct access to the connection, so bounds can be chosen for each run
    // instead of coming from the fixture's settings.
    Database* database = *slot().get();
    auto lock = database->lock();
    ASSERT_TRUE(lock);
    for (const auto& sql : cases) {
        SCOPED_TRACE(sql);
        // A first run under a roomy mebibyte bound measures the answer. For the first query, three
        // rows of ["Spa",null] take 12 bytes each, plus two commas and the outer brackets, 40 in
        // all, so 40 passes and 39 is refused.
        auto whole = run_read_only_query(lock->connection(), sql, 50, {100ms, 1 << 20});
        ASSERT_TRUE(whole) << whole.error();
        std::size_t sent = base::json::to_json(whole->rows).size();
        auto at_bound = run_read_only_query(lock->connection(), sql, 50, {100ms, sent});
        ASSERT_TRUE(at_bound) << at_bound.error();
        EXPECT_EQ(at_bound->rows, whole->rows);
        EXPECT_EQ(run_read_only_query(lock->connection(), sql, 50, {100ms, sent - 1}),
                  std::unexpected(
                      fmt::format("Query execution error: the answer is larger than {} bytes", sent - 1)));
    }
}

// Behind the text guard, SQLite's own verdict decides.
TEST_F(GuardedQueryTest, OnlyStatementsSqliteCallsReadOnlyRun) {
    Database* database = *slot().get();
    auto lock = database->lock();
    ASSERT_TRUE(lock);
    // Each statement compiles, since sessions and laps exist and t does not, so the refusal comes
    // from the check for writing and not from a compile error.
    for (std::string sql :
         {"INSERT INTO sessions (id, sim, track_name, car_name, started_at) VALUES ('x', 'a', 'b', "
          "'c', 1)",
          "PRAGMA user_version = 7", "CREATE TABLE t (x)", "DROP TABLE laps"}) {
        SCOPED_TRACE(sql);
        EXPECT_EQ(run_read_only_query(lock->connection(), sql, 50, {100ms, 1 << 20}),
                  std::unexpected(std::string("Only SELECT queries are allowed")));
    }
}

} // namespace
} // namespace kerbwise::database::testing
