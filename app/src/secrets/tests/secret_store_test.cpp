// The secret store on a desktop without a keyring: the secrets live in a
// file of the user's alone, and the commands answer the page as it expects.

#include "base/log.hpp"
#include "kerbwise/secrets/secret_store.hpp"
#include "kerbwise/secrets/secret_store_commands.hpp"
#include "support/command_harness.hpp"
#include "test_support/scoped_env.hpp"
#include "test_support/temp_folder.hpp"

#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using kerbwise::secrets::SecretStore;
using test_support::ScopedEnv;
using test_support::TempFolder;

// What a lookup gave, as one comparable text.
template <class Result>
std::string shown(const Result& result) {
    // An error, an absent key and a value give three distinct texts, so one comparison checks both
    // layers of the result.
    if (!result)
        return "error";
    return *result ? "value " + **result : std::string("none");
}

// The quotes and the non-ASCII letter have to survive JSON escaping and UTF-8 on the way to the
// file and back. The tok- prefix is what the log checks search for.
constexpr std::string_view token = "tok-\"1\"-\u00fc-secret";

unsigned mode_of(const fs::path& path) {
    // The mask drops the file type bits. A missing file gives 0, so it cannot pass for 0600.
    struct stat info{};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

nlohmann::json file_content(const fs::path& path) {
    // Read past the store, so the test sees what is on disk; bad JSON gives a discarded value
    // instead of an exception.
    std::ifstream in(path);
    return nlohmann::json::parse(in, nullptr, false);
}

// Two ways a desktop has no keyring: no session bus at all, and a bus
// address where nothing listens.
enum class NoKeyring { NoSessionBus, UnreachableBus };

class WithoutKeyring : public ::testing::TestWithParam<NoKeyring> {
  protected:
    // Members are built in this order: the folder must exist before the variables name paths in
    // it, and both variables must be set before a test uses the store.
    TempFolder folder;
    ScopedEnv runtime{"XDG_RUNTIME_DIR", folder.path().string()};
    // With no address, session_bus_known() looks for a socket named bus in the temporary folder,
    // finds none, and libsecret is not called. With the address of a missing socket it says true,
    // and the failed connection has to be classified as NoKeyring.
    ScopedEnv bus{"DBUS_SESSION_BUS_ADDRESS",
                  GetParam() == NoKeyring::UnreachableBus
                      ? std::optional<std::string>("unix:path=" + (folder.path() / "no-bus").string())
                      : std::nullopt};
    // Neither data nor kerbwise exists yet, so the first set also has to create the folders.
    fs::path file = folder.path() / "data" / "kerbwise" / "secrets.json";
    SecretStore store{file};
};

TEST_P(WithoutKeyring, SecretsLiveInAFileOnlyTheUserCanRead) {
    base::log::Capture capture;
    // Even with a umask that would leave the file open to everyone.
    mode_t old_mask = ::umask(0);
    // The result is kept and checked after the old umask is back, since a failing ASSERT returns
    // at once and would leave the umask at 0 for later tests.
    auto stored = store.set("session-token", token);
    ::umask(old_mask);
    ASSERT_TRUE(stored) << stored.error();
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(file_content(file), (nlohmann::json{{"session-token", token}}));
    EXPECT_EQ(shown(store.get("session-token")), "value " + std::string(token));
    EXPECT_EQ(shown(store.get("other")), "none");

    // A second key shows that replacing or removing one secret leaves the others in the file.
    ASSERT_TRUE(store.set("other", "second"));
    ASSERT_TRUE(store.set("session-token", "replaced"));
    ASSERT_TRUE(store.remove("session-token"));
    EXPECT_EQ(file_content(file), (nlohmann::json{{"other", "second"}}));
    // The file still holds other, so this takes the path where erase finds nothing and the file is
    // not rewritten.
    ASSERT_TRUE(store.remove("session-token")); // already gone
    ASSERT_TRUE(store.remove("other"));
    EXPECT_FALSE(fs::exists(file));
    // No temporary file is left beside it.
    EXPECT_TRUE(fs::is_empty(file.parent_path()));

    EXPECT_TRUE(capture.contains(base::log::Level::Warn, "kerbwise::secrets",
                                 "No keyring answered; secrets are kept in " + file.string() +
                                     " (readable by this user only)"));
    // Goes through every record, whatever its level, because a secret must not show up in a log
    // line at all.
    for (const auto& record : capture.records())
        EXPECT_EQ(record.message.find("tok-"), std::string::npos) << record.message;
}

INSTANTIATE_TEST_SUITE_P(Desktops, WithoutKeyring,
                         ::testing::Values(NoKeyring::NoSessionBus, NoKeyring::UnreachableBus),
                         [](const auto& info) {
                             // Gives the two runs readable names in the test report instead of the
                             // indexes 0 and 1.
                             return info.param == NoKeyring::NoSessionBus ? "NoSessionBus" : "UnreachableBus";
                         });

TEST(SecretFile, AnUnreadableFileIsReportedAndReplacedByTheNextSecret) {
    TempFolder folder;
    ScopedEnv bus{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};
    ScopedEnv runtime{"XDG_RUNTIME_DIR", folder.path().string()};
    fs::path file = folder.path() / "secrets.json";
    // The temporary stream closes at the end of the statement, so the text is in the file before
    // the store reads it.
    std::ofstream(file) << "{not json";
    SecretStore store(file);
    auto read = store.get("session-token");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), file.string() + " does not hold a JSON object");
    // Where get() reports the broken file, set() starts from an empty object and goes on.
    ASSERT_TRUE(store.set("session-token", "fresh"));
    EXPECT_EQ(shown(store.get("session-token")), "value fresh");
    // The stream made the broken file with default permissions; 0600 shows that a new file took
    // its place.
    EXPECT_EQ(mode_of(file), 0600u);
    // The explicit length 3 keeps the NUL and the b in the view; from the bare literal it would
    // end after a.
    EXPECT_FALSE(store.set("session-token", std::string_view("a\0b", 3)));
}

TEST(SecretStoreCommands, AnswerThePageAndNeverLogTheValue) {
    TempFolder folder;
    ScopedEnv bus{"DBUS_SESSION_BUS_ADDRESS", std::nullopt};
    ScopedEnv runtime{"XDG_RUNTIME_DIR", folder.path().string()};
    base::log::Capture capture;
    kerbwise::testing::CommandHarness app;
    ASSERT_TRUE(kerbwise::secrets::provide_secret_store_commands(
        app.router, {std::make_shared<SecretStore>(folder.path() / "secrets.json"), &app.runtime}));

    // The expected answer is either the JSON text or a refusal, in the same type the harness
    // returns.
    struct Row {
        std::string command;
        nlohmann::json args;
        base::CommandResult answer;
    };
    // The rows run in order against one store, so each builds on the one before: absent, stored,
    // read back, deleted, absent again. The last two are refused while their arguments are read
    // and never reach the store.
    for (const Row& row : std::initializer_list<Row>{
             {"secret_store_get", {{"key", "session-token"}}, "null"},
             {"secret_store_set", {{"key", "session-token"}, {"value", std::string(token)}}, "null"},
             {"secret_store_get", {{"key", "session-token"}}, nlohmann::json(std::string(token)).dump()},
             {"secret_store_delete", {{"key", "session-token"}}, "null"},
             {"secret_store_get", {{"key", "session-token"}}, "null"},
             {"secret_store_set",
              {{"key", "session-token"}},
              base::refuse(
                  "invalid args `value` for command `secret_store_set`: command secret_store_set missing "
                  "required key value")},
             {"secret_store_delete",
              {{"key", 7}},
              base::refuse("invalid args `key` for command `secret_store_delete`: ")},
         }) {
        auto answer = app.invoke(row.command, row.args);
        if (row.answer) {
            EXPECT_EQ(answer, row.answer) << row.command << " " << row.args.dump();
        } else {
            ASSERT_FALSE(answer) << row.command << " " << row.args.dump();
            // Compares just the start, so a row can leave out the end of the message, as the one
            // with the number 7 for a key does.
            EXPECT_TRUE(answer.error().starts_with(row.answer.error())) << answer.error();
        }
    }
    for (const auto& record : capture.records())
        EXPECT_EQ(record.message.find("tok-"), std::string::npos) << record.message;
}

} // namespace
