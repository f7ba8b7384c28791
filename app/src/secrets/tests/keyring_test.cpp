// The secret store with a desktop keyring: a private session bus with a
// gnome-keyring-daemon of the test's own, unlocked without a prompt.

#include "base/log.hpp"
#include "kerbwise/secrets/keyring.hpp"
#include "kerbwise/secrets/secret_store.hpp"
#include "kerbwise/secrets/secret_store_commands.hpp"
#include "support/command_harness.hpp"
#include "support/private_keyring.hpp"
#include "test_support/scoped_env.hpp"
#include "test_support/temp_folder.hpp"

#include <fstream>
#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using kerbwise::secrets::keyring_lookup;
using kerbwise::secrets::SecretFile;
using kerbwise::secrets::SecretStore;
using test_support::ScopedEnv;
using test_support::TempFolder;

// What a lookup gave, as one comparable text.
template <class Result>
std::string shown(const Result& result) {
    // The outer test is for the expected, the inner one for the optional, so a failed lookup and
    // an absent key give different texts.
    if (!result)
        return "error";
    return *result ? "value " + **result : std::string("none");
}

// One keyring for the whole program: GLib keeps the first session bus it
// reached for the rest of the process.
class KeyringEnvironment : public ::testing::Environment {
  public:
    // The bus address is set only after the daemon is ready, and before any test makes its first
    // libsecret call.
    void SetUp() override {
        keyring = std::make_unique<kerbwise::testing::PrivateKeyring>();
        ASSERT_TRUE(keyring->ready()) << keyring->log();
        bus = std::make_unique<ScopedEnv>("DBUS_SESSION_BUS_ADDRESS", keyring->bus_address());
    }
    void TearDown() override {
        // The variable goes back before the daemon stops, so it never names a bus that is already
        // gone.
        bus.reset();
        keyring.reset();
    }
    static inline std::unique_ptr<kerbwise::testing::PrivateKeyring> keyring;
    static inline std::unique_ptr<ScopedEnv> bus;
};

// Registered during static initialization, before the tests run. GoogleTest takes ownership of the
// object and deletes it.
const auto* environment = ::testing::AddGlobalTestEnvironment(new KeyringEnvironment);

// The tests share one keyring, so each of them removes session-token again before it ends; a
// leftover would answer the next test's lookups.
class WithKeyring : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(KeyringEnvironment::keyring && KeyringEnvironment::keyring->ready());
    }

    // The order matters: the path is made from the folder, and the store from the path.
    TempFolder folder;
    fs::path file = folder.path() / "secrets.json";
    SecretStore store{file};
};

TEST_F(WithKeyring, SecretsGoToTheKeyringAndNeverToTheFile) {
    base::log::Capture capture;
    ASSERT_TRUE(store.set("session-token", "tok-keyring-1"));
    // Asks the keyring directly, past the store, to prove where the secret went.
    EXPECT_EQ(shown(keyring_lookup("session-token")), "value tok-keyring-1");
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(shown(store.get("session-token")), "value tok-keyring-1");
    ASSERT_TRUE(store.set("session-token", "tok-keyring-2"));
    EXPECT_EQ(shown(store.get("session-token")), "value tok-keyring-2");
    ASSERT_TRUE(store.remove("session-token"));
    EXPECT_EQ(shown(keyring_lookup("session-token")), "none");
    EXPECT_EQ(shown(store.get("session-token")), "none");
    // Removing an absent key succeeds in both places: the keyring reports no error, and the
    // missing file reads as empty.
    ASSERT_TRUE(store.remove("session-token"));
    EXPECT_TRUE(capture.records().empty()); // no fallback to tell about
}

TEST_F(WithKeyring, ASecretKeptInTheFileWithoutAKeyringMovesIntoItWithTheNextChange) {
    ASSERT_TRUE(SecretFile(file).set("session-token", "tok-from-file"));
    // The keyring answers that it has no such key, and get() then finds it in the file. Reading
    // moves nothing; the file copy stays until the set below.
    EXPECT_EQ(shown(store.get("session-token")), "value tok-from-file");
    ASSERT_TRUE(store.set("session-token", "tok-refreshed"));
    EXPECT_EQ(shown(keyring_lookup("session-token")), "value tok-refreshed");
    // The key was the file's only one, so removing the copy removed the file as well.
    EXPECT_FALSE(fs::exists(file));
    ASSERT_TRUE(store.remove("session-token"));
}

TEST_F(WithKeyring, CommandsReachTheKeyring) {
    kerbwise::testing::CommandHarness app;
    ASSERT_TRUE(kerbwise::secrets::provide_secret_store_commands(
        app.router, {std::make_shared<SecretStore>(file), &app.runtime}));
    // The harness gives the answer as JSON text: null for a done change, and below a quoted string
    // for a found secret.
    EXPECT_EQ(app.invoke("secret_store_set", {{"key", "session-token"}, {"value", "tok-command"}}), "null");
    EXPECT_EQ(shown(keyring_lookup("session-token")), "value tok-command");
    EXPECT_EQ(app.invoke("secret_store_get", {{"key", "session-token"}}), "\"tok-command\"");
    EXPECT_EQ(app.invoke("secret_store_delete", {{"key", "session-token"}}), "null");
    // The same null text now means that no secret is held.
    EXPECT_EQ(app.invoke("secret_store_get", {{"key", "session-token"}}), "null");
}

} // namespace
