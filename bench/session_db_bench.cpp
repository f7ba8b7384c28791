// The session_db_ commands on the window thread's budget (one frame, 16 ms),
// each next to raw SQLite doing the same work on the same data:
//   - saving one competitor update of 60 rows (one transaction, against raw
//     SQLite committing each row and committing all in one),
//   - full-text chat search over 100,000 messages,
//   - the assistant's guarded query over 100,000 competitor rows.

#include "kerbwise/database/session_db_command_table.hpp"
#include "test_support/scoped_env.hpp"
#include "test_support/temp_folder.hpp"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <string>

namespace {

using kerbwise::database::DatabaseSlot;
using kerbwise::database::find_session_db_command;
using nlohmann::json;

// A session database in its own data folder, removed at exit.
class Fixture {
  public:
    // The members are already built when this body runs: XDG_DATA_HOME points into the temporary
    // folder before session_db_init runs. The session "s1" comes next because the competitor rows
    // of every benchmark here carry that session id.
    Fixture() {
        run("session_db_init", json::object());
        run("session_db_create_session", {{"session",
                                           {{"id", "s1"},
                                            {"sim", "iracing"},
                                            {"trackName", "Spa-Francorchamps"},
                                            {"carName", "BMW M4 GT3"},
                                            {"sessionType", "race"},
                                            {"startedAt", 1},
                                            {"totalLaps", 0}}}});
        // A second connection to the file that session_db_init set up, so the baselines work on
        // the same tables and data as the commands. It has to open after the init command, whose
        // schema the raw statements rely on.
        sqlite3_open((m_home / "kerbwise" / "session_data.db").c_str(), &m_raw);
    }
    // The raw connection closes here, before the members are destroyed in reverse order: the slot,
    // then the environment variable, and the folder last, once nothing above it still uses the
    // files.
    ~Fixture() { sqlite3_close(m_raw); }

    // Calls the command's body directly on the slot, with no router or thread hop in the measured
    // time. The name must be in the command table, since the lookup result is used at once. A
    // failure ends the process, so an error that returns early cannot pass for a fast result.
    std::string run(std::string_view command, const json& args) {
        auto result = find_session_db_command(command)->body(m_slot, args);
        if (!result) {
            fprintf(stderr, "%.*s failed: %s\n", int(command.size()), command.data(), result.error().c_str());
            std::abort();
        }
        return *result;
    }

    sqlite3* raw() { return m_raw; }
    // Runs on the raw connection and ignores result rows, which suits BEGIN, COMMIT and the
    // seeding inserts. Any SQLite error aborts, so no benchmark goes on with half-seeded tables.
    void exec(const std::string& sql) {
        if (sqlite3_exec(m_raw, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            std::abort();
    }

  private:
    test_support::TempFolder m_home{"kerbwise-session-db-bench"};
    test_support::ScopedEnv m_data_home{"XDG_DATA_HOME", m_home.path().string()};
    DatabaseSlot m_slot;
    sqlite3* m_raw = nullptr;
};

// Built on first use and shared by all benchmarks, so rows written by one stay in the tables for
// those that run later.
Fixture& fixture() {
    static Fixture instance;
    return instance;
}

// The id is unique for each n while the driver repeats every 60: n = 125 gives id "c125", driver
// 5, position 6 and 2 laps completed. Sixty consecutive values starting at a multiple of 60
// therefore make one full field with exactly one player.
json competitor(std::int64_t n) {
    return {{"id", "c" + std::to_string(n)},
            {"sessionId", "s1"},
            {"driverId", std::to_string(n % 60)},
            {"driverName", "Driver " + std::to_string(n % 60)},
            {"carIdx", n % 60},
            {"carName", "BMW M4 GT3"},
            {"carClass", "GT3"},
            {"carNumber", std::to_string(n % 99)},
            {"isPlayer", n % 60 == 0},
            {"finalPosition", n % 60 + 1},
            {"bestLapTime", 137.5},
            {"lastLapTime", 138.25},
            {"lapsCompleted", n / 60},
            {"incidents", 2},
            {"irating", 2000 + n % 900},
            {"safetyRating", 3.4},
            {"licenseLevel", "B"},
            {"recordedAt", 1700000000000 + n}};
}

// Shared by the command and raw save benchmarks and never reset, so each saved row has a new id
// and is added, not written over an earlier one. Both take 60 at a time, which keeps every batch
// starting at a multiple of 60.
std::int64_t next_competitor = 0;

void save_competitors_command(benchmark::State& state) {
    Fixture& f = fixture();
    for (auto _ : state) {
        // Building the JSON rows is kept out of the timing; what is measured starts with the
        // finished arguments.
        state.PauseTiming();
        json rows = json::array();
        for (int i = 0; i < 60; ++i)
            rows.push_back(competitor(next_competitor++));
        json args = {{"competitors", std::move(rows)}};
        state.ResumeTiming();
        benchmark::DoNotOptimize(f.run("session_db_save_competitors", args));
    }
}

// The same 60 rows through one prepared statement: first each row its own
// commit (what the command did before), then all in one transaction (what
// it does).
void save_competitors_raw(benchmark::State& state, bool one_transaction) {
    Fixture& f = fixture();
    sqlite3_stmt* insert = nullptr;
    // Prepared once outside the loop, so the baseline pays for binding, stepping and committing
    // but not for parsing the SQL on each pass.
    sqlite3_prepare_v2(
        f.raw(),
        "INSERT OR REPLACE INTO session_competitors (id, session_id, driver_id, driver_name, car_idx, "
        "car_name, is_player, laps_completed, recorded_at) VALUES (?1, 's1', ?2, ?3, ?4, 'BMW M4 GT3', "
        "0, 1, ?5)",
        -1, &insert, nullptr);
    for (auto _ : state) {
        // Without BEGIN, SQLite is in autocommit mode and each step below commits by itself: 60
        // commits per iteration instead of one. Both BEGIN and COMMIT are inside the timed loop,
        // so the cost of the commit counts.
        if (one_transaction)
            f.exec("BEGIN");
        for (int i = 0; i < 60; ++i) {
            std::int64_t n = next_competitor++;
            std::string id = "c" + std::to_string(n);
            std::string name = "Driver " + std::to_string(n % 60);
            // SQLITE_TRANSIENT makes SQLite copy the text. The strings die at the end of each pass
            // while the statement keeps its bindings, as a reset does not clear them.
            sqlite3_bind_text(insert, 1, id.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, id.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 3, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert, 4, n % 60);
            sqlite3_bind_int64(insert, 5, n);
            sqlite3_step(insert);
            // A stepped statement must be reset before it can take new bindings for the next row.
            sqlite3_reset(insert);
        }
        if (one_transaction)
            f.exec("COMMIT");
    }
    sqlite3_finalize(insert);
}

// Seeds the chat tables once per process, through a static initialiser. The library may call a
// benchmark function several times while it settles on an iteration count, and two benchmarks
// share these rows; a second run would insert the same ids again. Callers use it before their
// loop, so seeding is not timed.
void ensure_chat_messages() {
    static bool done = [] {
        Fixture& f = fixture();
        f.exec("BEGIN");
        // The recursive query counts i from 1 to 100,000. Only messages with i divisible by 7
        // contain both "braking" and "turn", so the searches match 14,285 of them, the newest
        // being i = 99,995.
        f.exec(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
            "INSERT INTO chat_messages (id, conversation_id, role, content, track_context, car_context, "
            "created_at) SELECT 'm' || i, 'conv' || (i / 20), CASE i % 2 WHEN 0 THEN 'user' ELSE 'assistant' "
            "END, "
            "'Lap ' || i || ': ' || CASE i % 7 WHEN 0 THEN 'try later braking into turn one' "
            "WHEN 1 THEN 'tyre pressures look high on the left' WHEN 2 THEN 'the gap to the car ahead is ' "
            "|| i % 9 "
            "WHEN 3 THEN 'box this lap for fuel' WHEN 4 THEN 'watch the kerb at the chicane' "
            "WHEN 5 THEN 'your sector two was the best so far' ELSE 'rain expected in ' || i % 30 || ' "
            "minutes' "
            "END, CASE i % 3 WHEN 0 THEN 'Spa' WHEN 1 THEN 'Monza' ELSE 'Road America' END, 'GT3', i FROM n");
        // Index rows take the rowid of their message, because search_chat_raw joins the two tables
        // on it.
        f.exec("INSERT INTO chat_messages_fts(rowid, content, track_context, car_context) "
               "SELECT rowid, content, track_context, car_context FROM chat_messages");
        // The commands use the slot's connection, which sees these rows only once they are
        // committed.
        f.exec("COMMIT");
        return true;
    }();
    (void)done;
}

void search_chat_command(benchmark::State& state) {
    ensure_chat_messages();
    // The same words and limit as in search_chat_raw; change them in both places or the two times
    // stop being comparable.
    json args = {{"query", "braking turn"}, {"limit", 20}};
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture().run("session_db_search_chat", args));
}

void search_chat_raw(benchmark::State& state) {
    ensure_chat_messages();
    sqlite3* db = fixture().raw();
    for (auto _ : state) {
        sqlite3_stmt* statement = nullptr;
        // Prepare and finalize are inside the loop, so each iteration covers a whole search from
        // SQL text to closed statement. Two bare words in MATCH must both occur. The newest 20 are
        // wanted, so the limit applies after ordering by created_at.
        sqlite3_prepare_v2(
            db,
            "SELECT m.id, m.conversation_id, m.role, m.content, m.track_context, m.car_context, "
            "m.session_context, m.created_at FROM chat_messages m JOIN chat_messages_fts fts ON "
            "m.rowid = fts.rowid WHERE chat_messages_fts MATCH ?1 ORDER BY m.created_at DESC LIMIT ?2",
            -1, &statement, nullptr);
        sqlite3_bind_text(statement, 1, "braking turn", -1, SQLITE_STATIC);
        // SQLITE_STATIC avoids a copy and is valid here because a string literal outlives the
        // statement.
        sqlite3_bind_int(statement, 2, 20);
        std::size_t bytes = 0;
        while (sqlite3_step(statement) == SQLITE_ROW)
            bytes += static_cast<std::size_t>(sqlite3_column_bytes(statement, 3));
        sqlite3_finalize(statement);
        benchmark::DoNotOptimize(bytes);
    }
}

// Has no LIMIT of its own: query_command passes 50 as an argument and query_raw appends it. The
// limit does not shorten the scan, since every group must be counted before the groups can be
// ordered by races.
constexpr const char* competitor_query =
    "SELECT driver_name, COUNT(*) as races FROM session_competitors GROUP BY driver_name ORDER BY races DESC";

void ensure_competitors() {
    static bool done = [] {
        Fixture& f = fixture();
        f.exec("BEGIN");
        // Makes 400 drivers with 250 rows each. The "q" ids stay clear of the "c" ids of the save
        // benchmarks, whose rows, if those ran first, are in the table too and add to the counts
        // of drivers 0 to 59.
        f.exec(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) "
            "INSERT INTO session_competitors (id, session_id, driver_id, driver_name, car_idx, car_name, "
            "is_player, "
            "final_position, laps_completed, irating, recorded_at) SELECT 'q' || i, 's1', i % 400, "
            "'Driver ' || (i % 400), i % 60, 'BMW M4 GT3', 0, i % 60 + 1, i / 60, 1500 + i % 2000, i FROM n");
        f.exec("COMMIT");
        return true;
    }();
    (void)done;
}

void query_command(benchmark::State& state) {
    ensure_competitors();
    json args = {{"sql", competitor_query}, {"limit", 50}};
    for (auto _ : state)
        benchmark::DoNotOptimize(fixture().run("session_db_query", args));
}

void query_raw(benchmark::State& state) {
    ensure_competitors();
    sqlite3* db = fixture().raw();
    std::string sql = std::string(competitor_query) + " LIMIT 50";
    for (auto _ : state) {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
        // Adding up the race counts reads each row and gives the optimiser a result it must keep.
        // With only the seeded rows, 50 drivers of 250 races give 12,500.
        std::int64_t total = 0;
        while (sqlite3_step(statement) == SQLITE_ROW)
            total += sqlite3_column_int64(statement, 1);
        sqlite3_finalize(statement);
        benchmark::DoNotOptimize(total);
    }
}

} // namespace

// Benchmarks run in the order registered here, so the saves grow the competitor table before the
// two query benchmarks read it; those two then see the same rows.
BENCHMARK(save_competitors_command)
    ->Name("session_db_save_competitors/60_rows")
    ->Unit(benchmark::kMillisecond);
// The last argument is passed on as one_transaction, so one function serves both baselines.
BENCHMARK_CAPTURE(save_competitors_raw, each_row_commits, false)
    ->Name("baseline/raw_sqlite_60_rows_each_commits")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(save_competitors_raw, one_transaction, true)
    ->Name("baseline/raw_sqlite_60_rows_one_transaction")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(search_chat_command)->Name("session_db_search_chat/100000_messages")->Unit(benchmark::kMillisecond);
BENCHMARK(search_chat_raw)->Name("baseline/raw_sqlite_fts5_search")->Unit(benchmark::kMillisecond);
BENCHMARK(query_command)->Name("session_db_query/100000_competitors")->Unit(benchmark::kMillisecond);
BENCHMARK(query_raw)->Name("baseline/raw_sqlite_same_statement")->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
