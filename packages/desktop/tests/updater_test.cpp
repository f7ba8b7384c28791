// The update check against a loopback update service: newer versions are
// offered, downloads are kept only with a valid signature by the configured
// key, and installing is refused on this system.

#include "desktop/plugins/updater_plugin.hpp"
#include "support/loopback_server.hpp"
#include "support/minisign_signer.hpp"

#include <atomic>
#include <gtest/gtest.h>

namespace {

using desktop::Updater;
using desktop::testing::MinisignSigner;

class UpdaterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto& server = loopback.server();
        server.Get("/api/update/latest", [this](const httplib::Request&, httplib::Response& response) {
            if (manifest.empty()) {
                response.status = 204;
                return;
            }
            response.set_content(manifest, "application/json");
        });
        server.Get("/kerbwise-0.4.0.tar.gz", [this](const httplib::Request&, httplib::Response& response) {
            ++downloads;
            response.set_content("new program", "application/octet-stream");
        });
        loopback.start();
    }

    std::string offer(const std::string& version, const std::string& signature) {
        nlohmann::json offered{{"version", version},
                               {"notes", "Faster laps"},
                               {"pub_date", "2026-12-01T00:00:00Z"},
                               {"url", loopback.url("/kerbwise-0.4.0.tar.gz")},
                               {"signature", signature}};
        return offered.dump();
    }

    Updater updater(const std::string& key) {
        return Updater(loopback.url("/api/update/latest"), key, *desktop::SemanticVersion::parse("0.3.26"));
    }

    desktop::testing::LoopbackServer loopback;
    MinisignSigner signer;
    std::string manifest;
    std::atomic<int> downloads = 0;
};

TEST_F(UpdaterTest, NoUpdateOrNotNewerAnswersNull) {
    auto checker = updater(signer.public_key_file());
    EXPECT_EQ(checker.check(), "null");
    manifest = offer("0.3.26", signer.sign("new program"));
    EXPECT_EQ(checker.check(), "null");
    EXPECT_EQ(checker.download().error(), "No update has been found to download");
}

TEST_F(UpdaterTest, SignedUpdateVerifiesButInstallingIsRefused) {
    auto checker = updater(signer.public_key_file());
    manifest = offer("0.4.0", signer.sign("new program"));
    EXPECT_EQ(
        checker.check(),
        R"({"available":true,"currentVersion":"0.3.26","version":"0.4.0","date":"2026-12-01T00:00:00Z","body":"Faster laps"})");
    EXPECT_EQ(checker.install().error(), "No verified update has been downloaded");
    EXPECT_EQ(checker.download(), "null");
    EXPECT_EQ(checker.install().error(), desktop::install_unsupported_message);
}

// Nothing that could not be installed is fetched: the driver who asks to
// install is told why not, key or no key.
TEST_F(UpdaterTest, DownloadAndInstallRefusesAtOnceWithoutFetching) {
    for (const std::string& key : {signer.public_key_file(), std::string()}) {
        auto checker = updater(key);
        manifest.clear();
        EXPECT_EQ(checker.download_and_install().error(), "No update has been found to download");
        manifest = offer("0.4.0", signer.sign("new program"));
        ASSERT_TRUE(checker.check());
        EXPECT_EQ(checker.download_and_install().error(), desktop::install_unsupported_message);
    }
    EXPECT_EQ(downloads, 0);
}

TEST_F(UpdaterTest, WrongOrMissingSignatureOrKeyIsRefused) {
    MinisignSigner stranger("OTHERKEY");
    struct Row {
        std::string signature;
        std::string key;
        std::string_view error_start;
    };
    for (const Row& row : std::vector<Row>{
             {signer.sign("other program"), signer.public_key_file(),
              "Update signature verification failed: "},
             {stranger.sign("new program"), signer.public_key_file(),
              "Update signature verification failed: "},
             {"", signer.public_key_file(), "Update signature verification failed: "},
             {signer.sign("new program"), "",
              "Updates cannot be verified: no update public key is configured"},
         }) {
        auto checker = updater(row.key);
        manifest = offer("0.4.0", row.signature);
        ASSERT_TRUE(checker.check());
        auto downloaded = checker.download();
        ASSERT_FALSE(downloaded);
        EXPECT_TRUE(downloaded.error().starts_with(row.error_start)) << downloaded.error();
        EXPECT_EQ(checker.install().error(), "No verified update has been downloaded");
    }
}

TEST_F(UpdaterTest, MalformedOfferIsAFailedCheck) {
    auto checker = updater(signer.public_key_file());
    manifest = R"({"version":"soon","url":"https://x/","signature":""})";
    EXPECT_TRUE(checker.check().error().starts_with("Update check failed: "));
    manifest = R"({"version":"0.5.0","url":"file:///etc/passwd","signature":""})";
    EXPECT_TRUE(checker.check().error().starts_with("Update check failed: "));
}

} // namespace
