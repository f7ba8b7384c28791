// Writing and querying activities in a real `activities.db`:
// - 10,000 activities through insert_activities_batch, next to the same rows
//   as 10,000 single-row inserts and as a hand-written raw SQLite loop in one
//   transaction;
// - query_activities for one session among 100,000 activities of 1,000
//   sessions, next to a raw SQLite loop over the same SELECT.

#include "activity_store/db/activity_database.hpp"
#include "activity_store/db/activity_rows.hpp"
#include "activity_store/db/session_rows.hpp"
#include "bench_activities.hpp"
#include "test_support/temp_folder.hpp"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <filesystem>
#include <sqlite3.h>

namespace {

using namespace activity_store;
using kerbwise::bench::bench_activities;
using kerbwise::bench::bench_session;

constexpr int batch_size = 10000;

// Both databases of this file live in one temporary folder, each under its own name.
const std::filesystem::path& bench_folder() {
    // Removed at exit; the databases are opened after it, so they close before it goes.
    static const test_support::TempFolder folder("kerbwise-bench");
    return folder.path();
}

// The first call to bench_folder() happens in here, while the static that holds the database is
// still being initialised. The folder is therefore complete first and, as statics are destroyed in
// reverse order, goes last. A failed open aborts, since there is no benchmark state here to report
// it to.
db::ActivityDatabase open(const std::string& name) {
    auto database = db::ActivityDatabase::open(bench_folder() / name);
    if (!database)
        std::abort();
    return *database;
}

// State shared by the three write benchmarks. Members are initialised in order, so the database is
// open and the rows are built before the constructor body stores the session.
struct WriteFixture {
    db::ActivityDatabase database = open("writes.db");
    std::vector<RaceActivityRecord> rows = bench_activities("sess_0", batch_size);

    // bench_session(0) has the id "sess_0", the same id the rows carry. clear() deletes activities
    // only, so the session needs storing just once.
    WriteFixture() { (void)db::upsert_session(database, bench_session(0)); }
    // The lock is a temporary that ends with this statement, so the write that follows can take
    // the connection itself.
    void clear() { (void)database.lock()->execute_batch("DELETE FROM activities"); }
};

// Built on the first call, so a run filtered to the query benchmarks does not pay for it.
WriteFixture& writes() {
    static WriteFixture fixture;
    return fixture;
}

// Times one way of writing the fixture's rows. `write` gets the fixture and returns false on
// failure; it has to insert all batch_size rows for the reported rate to hold.
template <class Write>
void run_writes(benchmark::State& state, Write write) {
    // Fetched before the loop, so opening the database and building the rows stay out of the
    // timing.
    auto& fixture = writes();
    for (auto _ : state) {
        // The same rows with the same ids are written in each pass, so the table is emptied first,
        // off the clock.
        state.PauseTiming();
        fixture.clear();
        state.ResumeTiming();
        if (!write(fixture))
            state.SkipWithError("write failed");
    }
    // Gives rows per second: 5 iterations count as 50,000 items.
    state.SetItemsProcessed(state.iterations() * batch_size);
}

void batch_insert(benchmark::State& state) {
    run_writes(state,
               [](WriteFixture& f) { return db::insert_activities_batch(f.database, f.rows).has_value(); });
}

// One call per row, with no transaction opened around the loop here; the first failure ends the
// pass.
void single_row_inserts(benchmark::State& state) {
    run_writes(state, [](WriteFixture& f) {
        for (const auto& row : f.rows)
            if (!db::insert_activity(f.database, row))
                return false;
        return true;
    });
}

// The lower bound for the batch: one lock, one prepared statement and one transaction for all the
// rows.
void raw_sqlite_loop(benchmark::State& state) {
    run_writes(state, [](WriteFixture& f) {
        auto connection = f.database.lock();
        sqlite3* handle = connection->handle();
        // Without an explicit transaction SQLite would commit after every insert, and the loop
        // would measure commits.
        sqlite3_exec(handle, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(
            handle,
            "INSERT INTO activities (id, session_id, category, activity_type, timestamp, session_time,"
            " lap, track_position, replay_frame, description, importance, involves_player, source,"
            " data) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)",
            -1, &insert, nullptr);
        // Once a step fails, the && keeps later rows from being stepped, while the statement is
        // still finalized and the transaction ended.
        bool done = true;
        for (const auto& r : f.rows) {
            // SQLITE_TRANSIENT makes SQLite copy the text during the bind. The length is passed,
            // so no terminator is searched for.
            sqlite3_bind_text(insert, 1, r.id.data(), static_cast<int>(r.id.size()), SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, r.session_id.data(), static_cast<int>(r.session_id.size()),
                              SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 3, r.category.data(), static_cast<int>(r.category.size()),
                              SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 4, r.activity_type.data(), static_cast<int>(r.activity_type.size()),
                              SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert, 5, r.timestamp);
            sqlite3_bind_double(insert, 6, r.session_time);
            sqlite3_bind_int64(insert, 7, r.lap);
            // Dereferenced unchecked: bench_activities sets a track position on every row.
            sqlite3_bind_double(insert, 8, *r.track_position);
            // replay_frame, which bench_activities leaves unset.
            sqlite3_bind_null(insert, 9);
            sqlite3_bind_text(insert, 10, r.description.data(), static_cast<int>(r.description.size()),
                              SQLITE_TRANSIENT);
            sqlite3_bind_int64(insert, 11, r.importance);
            sqlite3_bind_int64(insert, 12, r.involves_player ? 1 : 0);
            // A literal outlives the statement, so it is bound without a copy; 6 is its length in
            // bytes.
            sqlite3_bind_text(insert, 13, "skimla", 6, SQLITE_STATIC);
            sqlite3_bind_text(insert, 14, r.data.data(), static_cast<int>(r.data.size()), SQLITE_TRANSIENT);
            done = done && sqlite3_step(insert) == SQLITE_DONE;
            // A stepped statement must be reset before it can be bound again for the next row.
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(handle, "COMMIT", nullptr, nullptr, nullptr);
        return done;
    });
}

constexpr int session_count = 1000;
constexpr int activities_per_session = 100;

// Fills the query database on first use, 1,000 sessions of 100 activities, and hands the same one
// to both query benchmarks. Each session is stored before its activities.
db::ActivityDatabase& populated() {
    static db::ActivityDatabase database = [] {
        auto d = open("query.db");
        for (int s = 0; s < session_count; ++s) {
            (void)db::upsert_session(d, bench_session(s));
            (void)db::insert_activities_batch(d,
                                              bench_activities(bench_session(s).id, activities_per_session));
        }
        return d;
    }();
    return database;
}

// The id bench_session(500) makes, so session_count must stay above 500. The raw query binds this
// string without a copy and relies on it outliving the statement.
const std::string queried_session = "sess_500";

void query_one_session(benchmark::State& state) {
    auto& database = populated();
    ActivityFilter filter;
    filter.session_id = queried_session;
    for (auto _ : state) {
        auto records = db::query_activities(database, filter);
        // Checks the row count as well as success, so a partial answer is not timed as a good one.
        if (!records || records->size() != activities_per_session)
            state.SkipWithError("unexpected result");
        benchmark::DoNotOptimize(records);
    }
    state.SetItemsProcessed(state.iterations() * activities_per_session);
}

void raw_query_one_session(benchmark::State& state) {
    auto& database = populated();
    ActivityFilter filter;
    filter.session_id = queried_session;
    // The text is built once, off the clock; preparing, binding and stepping are timed in each
    // pass.
    const std::string sql = db::build_activity_query(filter).sql;
    for (auto _ : state) {
        auto connection = database.lock();
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(connection->handle(), sql.c_str(), -1, &select, nullptr);
        sqlite3_bind_text(select, 1, queried_session.data(), static_cast<int>(queried_session.size()),
                          SQLITE_STATIC);
        std::size_t rows = 0;
        while (sqlite3_step(select) == SQLITE_ROW) {
            // Reads the 14 columns of a row as text, so that fetching the values is part of the
            // cost and not just finding the rows.
            for (int column = 0; column < 14; ++column)
                benchmark::DoNotOptimize(sqlite3_column_text(select, column));
            ++rows;
        }
        sqlite3_finalize(select);
        if (rows != activities_per_session)
            state.SkipWithError("unexpected result");
    }
    state.SetItemsProcessed(state.iterations() * activities_per_session);
}

// Writes handle 10,000 rows a pass and are shown in milliseconds; queries return 100 and are shown
// in microseconds.
BENCHMARK(batch_insert)->Unit(benchmark::kMillisecond);
BENCHMARK(single_row_inserts)->Unit(benchmark::kMillisecond);
BENCHMARK(raw_sqlite_loop)->Unit(benchmark::kMillisecond);
BENCHMARK(query_one_session)->Unit(benchmark::kMicrosecond);
BENCHMARK(raw_query_one_session)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
