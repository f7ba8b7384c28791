#pragma once
// Real database files in a temporary data folder: XDG_DATA_HOME points at a
// fresh folder for each test, so `activities.db` lands in its `Orbel` folder.

#include "activity_store/db/activity_database.hpp"
#include "activity_store/db/default_db_path.hpp"
#include "activity_store/models/lap_time.hpp"
#include "activity_store/models/race_activity_record.hpp"
#include "activity_store/models/race_session.hpp"
#include "activity_store/models/telemetry_file_record.hpp"
#include "test_support/scoped_env.hpp"
#include "test_support/temp_folder.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace activity_store::testing {

class DataHomeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_folder.emplace("kerbwise-db");
        m_home = m_folder->path();
        m_data_home.emplace("XDG_DATA_HOME", m_home.string());
    }

    void TearDown() override {
        m_data_home.reset();
        m_folder.reset();
    }

    std::filesystem::path db_path() const { return *db::default_db_path(); }

    // The store's database at its default place; a fixture that cannot open it cannot go on.
    db::ActivityDatabase open_db() {
        auto database = db::ActivityDatabase::open(db_path());
        if (!database) {
            std::fprintf(stderr, "cannot open the test database: %s\n", database.error().to_string().c_str());
            std::abort();
        }
        return *database;
    }

    // Statements outside the store, as another program would write them.
    static void raw(const db::ActivityDatabase& database, const std::string& sql) {
        auto done = database.lock()->execute_batch(sql.c_str());
        ASSERT_TRUE(done) << done.error().message << "\n" << sql;
    }

    // A raw connection to a file, for fixtures written before the store opens it.
    static base::sqlite::Connection connect(const std::filesystem::path& path) {
        auto connection = base::sqlite::Connection::open(path, 0);
        EXPECT_TRUE(connection) << connection.error().message;
        return std::move(*connection);
    }

    // The `sqlite3` tool's answer to one statement (rows on lines, columns split by "|").
    static std::string sqlite3_tool(const std::filesystem::path& path, const std::string& sql) {
        std::string command = "sqlite3 '" + path.string() + "' \"" + sql + "\"";
        std::string out;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char buffer[4096];
            while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
                out.append(buffer, n);
            pclose(pipe);
        }
        return out;
    }

    std::filesystem::path m_home;

  private:
    std::optional<test_support::TempFolder> m_folder;
    std::optional<test_support::ScopedEnv> m_data_home;
};

// The value of a result that must succeed (a failure fails the test and gives an empty value).
template <class T>
T ok(StoreResult<T> result) {
    if (!result) {
        ADD_FAILURE() << result.error().to_string();
        return T{};
    }
    return std::move(*result);
}

// A test with the store's database open.
class StoreTest : public DataHomeTest {
  protected:
    void SetUp() override {
        DataHomeTest::SetUp();
        m_database.emplace(open_db());
    }
    void TearDown() override {
        m_database.reset();
        DataHomeTest::TearDown();
    }

    const db::ActivityDatabase& db() const { return *m_database; }

    // The first column of the first row as text: "NULL", or "no row".
    std::string scalar(const std::string& sql) const {
        auto statement = db().lock()->prepare(sql);
        if (!statement)
            return statement.error().message;
        if (!*statement->step())
            return "no row";
        return statement->storage(0) == base::sqlite::StorageClass::Null ? "NULL"
                                                                         : std::string(statement->text(0));
    }

  private:
    std::optional<db::ActivityDatabase> m_database;
};

inline RaceSession session(std::string id, std::string started_at = "2026-12-15T20:00:00Z") {
    RaceSession s;
    s.id = std::move(id);
    s.track_name = "spa";
    s.session_type = "race";
    s.started_at = std::move(started_at);
    s.source = ActivitySource::Kerbwise;
    return s;
}

inline RaceActivityRecord activity(std::string id, std::string session_id, double session_time = 1.0,
                                   std::string category = "incident", std::int32_t lap = 1) {
    RaceActivityRecord a;
    a.id = std::move(id);
    a.session_id = std::move(session_id);
    a.category = std::move(category);
    a.activity_type = "off_track";
    a.timestamp = 1781553472000;
    a.session_time = session_time;
    a.lap = lap;
    a.description = "Off track";
    a.importance = 1;
    a.source = ActivitySource::Skimla;
    a.data = "{}";
    return a;
}

inline LapTime lap(std::string id, std::string session_id, std::int32_t lap_number) {
    LapTime l;
    l.id = std::move(id);
    l.session_id = std::move(session_id);
    l.lap_number = lap_number;
    l.is_valid = true;
    return l;
}

inline TelemetryFileRecord telemetry_file(std::string id, std::string session_id,
                                          std::optional<std::int32_t> lap) {
    TelemetryFileRecord f;
    f.id = std::move(id);
    f.session_id = std::move(session_id);
    f.lap = lap;
    f.file_path = f.session_id + "/lap.bin";
    f.file_size = 1000;
    f.sample_count = 60;
    f.start_time = 10;
    f.end_time = 20;
    f.source = ActivitySource::Kerbwise;
    return f;
}

} // namespace activity_store::testing
