// Any text as the assistant's SQL through session_db_query on a real session
// database: the answer is a result or a refusal, never a crash, and the file
// never changes.

#include "kerbwise/database/session_db_command_table.hpp"
#include "test_support/scoped_env.hpp"
#include "test_support/temp_folder.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <string>

namespace {

using kerbwise::database::DatabaseSettings;
using kerbwise::database::DatabaseSlot;
using kerbwise::database::find_session_db_command;
using nlohmann::json;

// Members initialise in declaration order: the folder exists before XDG_DATA_HOME names it, and
// the variable is set before the slot is built and the constructor's commands run.
struct Setup {
    test_support::TempFolder home{"kerbwise-session-query-fuzz"};
    test_support::ScopedEnv data_home{"XDG_DATA_HOME", home.path().string()};
    // Input can be SQL that runs very long, such as an endless recursive query, so the limit is
    // kept short.
    DatabaseSlot slot{DatabaseSettings{.query_time_limit = std::chrono::milliseconds(20)}};
    sqlite3* observer = nullptr;

    Setup() {
        run("session_db_init", json::object());
        run("session_db_create_session", {{"session",
                                           {{"id", "s1"},
                                            {"sim", "iracing"},
                                            {"trackName", "Spa"},
                                            {"carName", "GT3"},
                                            {"sessionType", "race"},
                                            {"startedAt", 1},
                                            {"totalLaps", 3}}}});
        run("session_db_save_chat_message",
            {{"message",
              {{"id", "m1"}, {"role", "assistant"}, {"content", "brake later"}, {"createdAt", 1}}}});
        // Opened after the commands above, on a connection separate from the slot's, because
        // SQLite's data_version does not move for a connection's own commits.
        sqlite3_open((home / "kerbwise" / "session_data.db").c_str(), &observer);
    }

    // A failed command aborts at once, so no input runs against a half-built database.
    void run(std::string_view command, const json& args) {
        if (!find_session_db_command(command)->body(slot, args))
            std::abort();
    }

    // Changes whenever another connection commits to the file.
    std::int64_t data_version() {
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(observer, "PRAGMA data_version", -1, &statement, nullptr);
        sqlite3_step(statement);
        // The number means something only against an earlier reading from this same connection.
        std::int64_t version = sqlite3_column_int64(statement, 0);
        sqlite3_finalize(statement);
        return version;
    }
};

Setup& setup() {
    // Built on the first input and kept for later ones, which all query the same rows.
    static Setup instance;
    return instance;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Setup& s = setup();
    static const auto query = find_session_db_command("session_db_query")->body;
    std::int64_t before = s.data_version();
    // The explicit size keeps NUL bytes inside the SQL text.
    json args = {{"sql", std::string(reinterpret_cast<const char*>(data), size)}, {"limit", 10}};
    auto answer = query(s.slot, args);
    // Parsing throws on malformed text, and nothing here catches it, so a bad result ends the run.
    if (answer)
        (void)json::parse(*answer); // a result is always JSON
    // Compared after refusals too, since a refused statement must not have written either.
    if (s.data_version() != before)
        __builtin_trap();
    return 0;
}
