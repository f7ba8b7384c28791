#pragma once
// A session database in a temporary data folder, reached only through the
// command table, plus a second plain connection to plant rows the commands
// would never write.

#include "kerbwise/database/session_db_command_table.hpp"
#include "test_support/scoped_env.hpp"
#include "test_support/temp_folder.hpp"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <string>
#include <unistd.h>

namespace kerbwise::database::testing {

// A session record the child rows can refer to.
inline nlohmann::json session(std::string id, std::string track = "Spa-Francorchamps",
                              std::string car = "Porsche 911 GT3 R", std::int64_t started_at = 1000) {
    return {{"id", std::move(id)},
            {"sim", "iracing"},
            {"trackName", std::move(track)},
            {"carName", std::move(car)},
            {"sessionType", "race"},
            {"startedAt", started_at},
            {"totalLaps", 0}};
}

class SessionDbTest : public ::testing::Test {
  protected:
    explicit SessionDbTest(DatabaseSettings settings = {})
        : m_slot(std::make_unique<DatabaseSlot>(settings)) {}

    std::filesystem::path data_home() const { return m_data_home.path(); }
    std::filesystem::path database_folder() const { return m_data_home / "kerbwise"; }
    std::filesystem::path database_file() const { return database_folder() / "session_data.db"; }
    DatabaseSlot& slot() { return *m_slot; }

    base::CommandResult call(std::string_view name, const nlohmann::json& args = nlohmann::json::object()) {
        const SessionDbCommand* command = find_session_db_command(name);
        if (!command) {
            ADD_FAILURE() << "no command " << name;
            return base::refuse("no such command");
        }
        return command->body(*m_slot, args);
    }

    // The answer parsed, failing the test on an error answer.
    nlohmann::json answer(std::string_view name, const nlohmann::json& args = nlohmann::json::object()) {
        auto result = call(name, args);
        if (!result) {
            ADD_FAILURE() << name << " failed: " << result.error();
            return nullptr;
        }
        return nlohmann::json::parse(*result);
    }

    // The error text, failing the test on a success.
    std::string error(std::string_view name, const nlohmann::json& args = nlohmann::json::object()) {
        auto result = call(name, args);
        if (result) {
            ADD_FAILURE() << name << " answered " << *result;
            return {};
        }
        return result.error();
    }

    void init() { ASSERT_EQ(answer("session_db_init"), nullptr); }

    // Runs SQL on a connection of its own (foreign keys left off), for
    // planting rows of shapes the commands never write.
    void raw_sql(const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(database_file().c_str(), &db), SQLITE_OK);
        char* message = nullptr;
        int code = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
        std::string text = message ? message : "";
        sqlite3_free(message);
        sqlite3_close(db);
        ASSERT_EQ(code, SQLITE_OK) << text;
    }

    void create_session(const nlohmann::json& record) {
        ASSERT_EQ(answer("session_db_create_session", {{"session", record}}), nullptr);
    }

  private:
    test_support::TempFolder m_data_home{"kerbwise-session-db"};
    test_support::ScopedEnv m_data_home_variable{"XDG_DATA_HOME", m_data_home.path().string()};
    std::unique_ptr<DatabaseSlot> m_slot;
};

} // namespace kerbwise::database::testing
