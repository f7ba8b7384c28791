// Update signatures: only a signature by the configured key over these very
// bytes, with an intact trusted comment, verifies.

#include "desktop/minisign.hpp"
#include "support/minisign_signer.hpp"

#include <gtest/gtest.h>

namespace {

using desktop::testing::MinisignSigner;

// The span points into the caller's text and copies nothing, so that text must outlive its use.
std::span<const std::uint8_t> bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Runs both parsers and then the check, returning the first error. A test that expects failure
// therefore passes whichever of the three steps refuses.
std::expected<void, std::string> verify(const std::string& public_key, const std::string& signature,
                                        std::string_view data) {
    auto key = desktop::parse_minisign_public_key(public_key);
    if (!key)
        return std::unexpected(key.error());
    auto parsed = desktop::parse_minisign_signature(signature);
    if (!parsed)
        return std::unexpected(parsed.error());
    return desktop::verify_minisign(*key, *parsed, bytes(data));
}

TEST(Minisign, VerifiesTheSignersDownload) {
    MinisignSigner signer;
    std::string signature = signer.sign("update bytes");
    EXPECT_TRUE(verify(signer.public_key_file(), signature, "update bytes"));
    // Both files are also accepted base64-encoded once more.
    EXPECT_TRUE(verify(desktop::testing::base64(signer.public_key_file()),
                       desktop::testing::base64(signature), "update bytes"));
}

TEST(Minisign, RefusesEverythingElse) {
    MinisignSigner signer;
    MinisignSigner other("KEYID999");
    MinisignSigner same_id_other_key;
    std::string signature = signer.sign("update bytes");
    // Same length as the signed text with only the last byte changed, so a check of size alone
    // would not catch it.
    EXPECT_FALSE(verify(signer.public_key_file(), signature, "update bytez"));
    EXPECT_FALSE(verify(other.public_key_file(), signature, "update bytes"));
    EXPECT_FALSE(verify(same_id_other_key.public_key_file(), signature, "update bytes"));
    std::string tampered = signature;
    // Both strings are 13 characters, so the file keeps its length and line layout and only the
    // wording changes. If the text were not found, replace would throw and the test would fail.
    tampered.replace(tampered.find("file:kerbwise"), 13, "file:evilware");
    EXPECT_FALSE(verify(signer.public_key_file(), tampered, "update bytes"));
    EXPECT_FALSE(verify(signer.public_key_file(), "", "update bytes"));
    EXPECT_FALSE(verify("", signature, "update bytes"));
    // Has the four expected lines, but each AAAA decodes to just three bytes. Calling the parser
    // directly shows that it refuses this itself, before any key is involved.
    EXPECT_FALSE(desktop::parse_minisign_signature("untrusted comment: x\nAAAA\ntrusted comment: y\nAAAA\n"));
}

} // namespace
