// The update check against a loopback update service: newer versions are
// offered, downloads are kept only with a valid signature by the configured
// key whose trusted comment names the offered version and file, an offer is
// bounded in size, and installing is refused on this system.

#include "desktop/plugins/updater_plugin.hpp"
#include "support/loopback_server.hpp"
#include "support/minisign_signer.hpp"

#include <atomic>
#include <fmt/format.h>
#include <gtest/gtest.h>

namespace {

using desktop::Updater;
using desktop::testing::MinisignSigner;

// Each test gets its own loopback service, signing key and empty manifest. A test steers the
// service by assigning `manifest` between calls to the updater, and the handlers read it afresh
// for each request.
class UpdaterTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto& server = loopback.server();
        server.Get("/api/update/latest", [this](const httplib::Request&, httplib::Response& response) {
            // An empty manifest stands for a service with nothing to offer, answered as 204 with
            // no body, which the updater reports as "null".
            if (manifest.empty()) {
                response.status = 204;
                return;
            }
            response.set_content(manifest, "application/json");
        });
        server.Get("/kerbwise-0.4.0.tar.gz", [this](const httplib::Request&, httplib::Response& response) {
            ++downloads;
            // The body is the same for every offer, so a signature fits the download only when it
            // was made over "new program".
            response.set_content("new program", "application/octet-stream");
        });
        loopback.start();
    }

    // What the update service signs: the file, with its version and name in the trusted comment.
    std::string signed_as(std::string_view data, std::string_view version,
                          std::string_view file = "kerbwise-0.4.0.tar.gz") const {
        // The fields of the trusted comment are separated by tabs. The updater compares the file
        // and version fields with the offer, so a test makes a mismatch by passing another value
        // here.
        return signer.sign(data, fmt::format("timestamp:1\tfile:{}\tversion:{}", file, version));
    }

    // Builds the JSON the service answers with. The version and signature are passed separately,
    // so an offer can claim one version while its signature names another.
    std::string offer(const std::string& version, const std::string& signature) {
        nlohmann::json offered{{"version", version},
                               {"notes", "Faster laps"},
                               {"pub_date", "2026-12-01T00:00:00Z"},
                               {"url", loopback.url("/kerbwise-0.4.0.tar.gz")},
                               {"signature", signature}};
        return offered.dump();
    }

    // The running version is fixed at 0.3.26, so an offer of 0.4.0 is newer and one of 0.3.26 is
    // not. An empty key means that none is configured.
    Updater updater(const std::string& key) {
        return Updater(loopback.url("/api/update/latest"), key, *desktop::SemanticVersion::parse("0.3.26"));
    }

    desktop::testing::LoopbackServer loopback;
    MinisignSigner signer;
    std::string manifest;
    // Counted in the server's handler and read by the test's own thread, hence atomic.
    std::atomic<int> downloads = 0;
};

TEST_F(UpdaterTest, NoUpdateOrNotNewerAnswersNull) {
    auto checker = updater(signer.public_key_file());
    EXPECT_EQ(checker.check(), "null");
    // The signature is right for this offer, so the equal version alone is what makes the answer
    // "null".
    manifest = offer("0.3.26", signed_as("new program", "0.3.26"));
    EXPECT_EQ(checker.check(), "null");
    // An offer that is not newer is not kept, so there is nothing to download afterwards.
    EXPECT_EQ(checker.download().error(), "No update has been found to download");
}

TEST_F(UpdaterTest, SignedUpdateVerifiesButInstallingIsRefused) {
    auto checker = updater(signer.public_key_file());
    manifest = offer("0.4.0", signed_as("new program", "0.4.0"));
    // The answer is compared as text, so the order of its fields counts. The manifest's "pub_date"
    // and "notes" come back as "date" and "body".
    EXPECT_EQ(
        checker.check(),
        R"({"available":true,"currentVersion":"0.3.26","version":"0.4.0","date":"2026-12-01T00:00:00Z","body":"Faster laps"})");
    // The steps depend on each other: check() finds the offer, download() fetches and verifies it,
    // and install() looks for a verified download first. Only after that download does the error
    // change to the unsupported message.
    EXPECT_EQ(checker.install().error(), "No verified update has been downloaded");
    EXPECT_EQ(checker.download(), "null");
    EXPECT_EQ(checker.install().error(), desktop::install_unsupported_message);
}

// Nothing that could not be installed is fetched: the driver who asks to
// install is told why not, key or no key.
TEST_F(UpdaterTest, DownloadAndInstallRefusesAtOnceWithoutFetching) {
    for (const std::string& key : {signer.public_key_file(), std::string()}) {
        auto checker = updater(key);
        // Clears the offer left by the previous key, so both passes start with a service that
        // offers nothing.
        manifest.clear();
        EXPECT_EQ(checker.download_and_install().error(), "No update has been found to download");
        manifest = offer("0.4.0", signed_as("new program", "0.4.0"));
        ASSERT_TRUE(checker.check());
        EXPECT_EQ(checker.download_and_install().error(), desktop::install_unsupported_message);
    }
    // Covers both passes: neither the refusal without an offer nor the one with an offer reached
    // the file's address.
    EXPECT_EQ(downloads, 0);
}

TEST_F(UpdaterTest, WrongOrMissingSignatureOrKeyIsRefused) {
    MinisignSigner stranger("OTHERKEY");
    // Refused when the offer is checked (its signature's trusted comment can
    // be verified without the file), or else when the file is downloaded.
    enum class RefusedAt { Check, Download };
    struct Row {
        std::string offered_version;
        std::string signature;
        std::string key;
        RefusedAt refused_at;
        std::string error;
    };
    // The first row shows the split: its trusted comment names 0.4.0 and the right file, so the
    // check passes, but it signs "other program" while the server sends "new program", so the
    // download fails.
    for (const Row& row : std::vector<Row>{
             {"0.4.0", signed_as("other program", "0.4.0"), signer.public_key_file(), RefusedAt::Download,
              "Update signature verification failed: the signature does not match the download"},
             {"0.4.0", stranger.sign("new program"), signer.public_key_file(), RefusedAt::Check,
              "Update check failed: the signature was made with another key"},
             {"0.4.0", "", signer.public_key_file(), RefusedAt::Check,
              "Update check failed: the signature is not in minisign form"},
             {"0.4.0", signed_as("new program", "0.4.0"), "", RefusedAt::Download,
              "Updates cannot be verified: no update public key is configured"},
             // An older build signed by the right key never passes for a newer one.
             {"9.9.9", signed_as("new program", "0.4.0"), signer.public_key_file(), RefusedAt::Check,
              "Update check failed: the signature is not for version 9.9.9"},
             {"0.4.0", signed_as("new program", "0.4.0", "kerbwise-0.3.0.tar.gz"), signer.public_key_file(),
              RefusedAt::Check,
              "Update check failed: the signature is not for the file \"kerbwise-0.4.0.tar.gz\""},
             {"0.4.0", signer.sign("new program", "timestamp:1\tfile:kerbwise-0.4.0.tar.gz"),
              signer.public_key_file(), RefusedAt::Check,
              "Update check failed: the signature is not for version 0.4.0"},
         }) {
        // A new updater for each row keeps an offer accepted in one row from reaching the next.
        auto checker = updater(row.key);
        manifest = offer(row.offered_version, row.signature);
        auto checked = checker.check();
        if (row.refused_at == RefusedAt::Check) {
            EXPECT_EQ(checked, base::refuse(row.error)) << row.error;
            // A refused check leaves no offer behind, so a download cannot go on with it.
            EXPECT_EQ(checker.download().error(), "No update has been found to download");
            continue;
        }
        ASSERT_TRUE(checked) << checked.error();
        EXPECT_EQ(checker.download(), base::refuse(row.error));
        // A download that fails verification does not count as downloaded, so install() still
        // finds nothing.
        EXPECT_EQ(checker.install().error(), "No verified update has been downloaded");
    }
}

// Without a key the offer is announced, and its download is what is refused.
TEST_F(UpdaterTest, WithoutAKeyAMislabelledOfferFailsAtItsDownload) {
    // The same mismatch of 9.9.9 against 0.4.0 fails at the check when a key is set. With no key
    // the check lets it through, and the download has to stop it.
    auto checker = updater("");
    manifest = offer("9.9.9", signed_as("new program", "0.4.0"));
    EXPECT_TRUE(checker.check());
    EXPECT_FALSE(checker.download());
}

TEST_F(UpdaterTest, AnOfferLargerThanItsBoundIsAFailedCheck) {
    auto& server = loopback.server();
    server.Get("/huge-offer", [](const httplib::Request&, httplib::Response& response) {
        // Declares a body of 2^40 bytes (1 TiB) and produces it in blocks of 1 MiB as the client
        // reads, so the test never holds the whole body in memory.
        response.set_content_provider(std::size_t{1} << 40, "application/json",
                                      [](size_t, size_t, httplib::DataSink& sink) {
                                          static const std::string block(1 << 20, ' ');
                                          // The write fails once the client has closed the
                                          // connection, and returning false then ends the
                                          // provider.
                                          return sink.write(block.data(), block.size());
                                      });
    });
    // Built directly because updater() always points at the ordinary manifest address.
    Updater checker(loopback.url("/huge-offer"), signer.public_key_file(),
                    *desktop::SemanticVersion::parse("0.3.26"));
    EXPECT_EQ(checker.check(), base::refuse(fmt::format("Update check failed: response larger than {} bytes",
                                                        desktop::page_response_max_bytes)));
}

TEST_F(UpdaterTest, MalformedOfferIsAFailedCheck) {
    auto checker = updater(signer.public_key_file());
    // "soon" does not parse as a version. Only the start of the message is compared, so the test
    // does not fix which field is reported.
    manifest = R"({"version":"soon","url":"https://x/","signature":""})";
    EXPECT_TRUE(checker.check().error().starts_with("Update check failed: "));
    // Here the version is valid and newer than 0.3.26, but the address is not a web address.
    manifest = R"({"version":"0.5.0","url":"file:///etc/passwd","signature":""})";
    EXPECT_TRUE(checker.check().error().starts_with("Update check failed: "));
}

} // namespace
