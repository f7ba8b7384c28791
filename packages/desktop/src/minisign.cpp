/*
 * Reads minisign public keys and signatures and verifies them with OpenSSL. Both parsers unwrap
 * the text, split it into lines, decode the base64 and copy fields from fixed offsets.
 * verify_minisign checks the key id, then the signature over the data or its hash, and last the
 * global signature that covers the trusted comment. trusted_comment_field verifies nothing, so its
 * result is worth no more than the check made before it.
 */
#include "desktop/minisign.hpp"

#include <algorithm>
#include <cstring>
#include <fmt/format.h>
#include <memory>
#include <openssl/evp.h>
#include <vector>

namespace desktop {

namespace {

std::string_view trim(std::string_view text) {
    while (!text.empty() &&
           (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' || text.front() == '\n'))
        text.remove_prefix(1);
    while (!text.empty() &&
           (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// Blank lines are dropped and a CR is trimmed, so line counts do not depend on line endings. The
// views point into text, which must outlive them.
std::vector<std::string_view> lines_of(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        std::string_view line =
            trim(text.substr(start, end == std::string_view::npos ? text.npos : end - start));
        if (!line.empty())
            lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return lines;
}

// The minisign text itself, when `text` is that text base64-encoded once more.
std::string unwrap(std::string_view text) {
    text = trim(text);
    if (text.starts_with("untrusted comment:"))
        return std::string(text);
    // A bare key line is valid base64 too, but does not decode to a comment line, so it is
    // returned as it came.
    if (auto decoded = base64_decode(text); decoded && decoded->starts_with("untrusted comment:"))
        return *decoded;
    return std::string(text);
}

bool verify_ed25519(const std::array<std::uint8_t, 32>& key, std::span<const std::uint8_t> signature,
                    std::span<const std::uint8_t> message) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.data(), key.size()), EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!pkey || !context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1)
        return false;
    // OpenSSL returns 0 for a mismatch and may return a negative value for other errors, so only 1
    // counts as a match.
    return EVP_DigestVerify(context.get(), signature.data(), signature.size(), message.data(),
                            message.size()) == 1;
}

} // namespace

// Collects 6 bits per character and emits a byte once 8 are there. "TQ==" gives 19 and 16, so the
// buffer is 19 * 64 + 16 = 1232, and 1232 >> 4 = 77 is "M"; the 4 bits left are dropped. Unpadded
// text is accepted, but line breaks are not.
std::expected<std::string, std::string> base64_decode(std::string_view text) {
    static constexpr std::string_view alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    std::size_t padding = 0;
    for (char c : text) {
        if (c == '=') {
            ++padding;
            continue;
        }
        if (padding)
            return std::unexpected(std::string("invalid base64: data after padding"));
        auto index = alphabet.find(c);
        if (index == std::string_view::npos)
            return std::unexpected(std::string("invalid base64 character"));
        buffer = (buffer << 6) | static_cast<unsigned>(index);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xff));
        }
    }
    if (padding > 2 || (text.size() % 4 != 0 && padding))
        return std::unexpected(std::string("invalid base64 padding"));
    return out;
}

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text) {
    std::string unwrapped = unwrap(text);
    auto lines = lines_of(unwrapped);
    if (lines.empty())
        return std::unexpected(std::string("the update public key is empty"));
    // The last line is the key, so the comment line above it may be absent.
    std::string_view encoded = lines.back();
    auto decoded = base64_decode(encoded);
    // 42 bytes: 2 for the algorithm, 8 for the key id and 32 for the key.
    if (!decoded || decoded->size() != 42 || decoded->substr(0, 2) != "Ed")
        return std::unexpected(std::string("the update public key is not a minisign Ed25519 key"));
    MinisignPublicKey key;
    std::memcpy(key.key_id.data(), decoded->data() + 2, 8);
    std::memcpy(key.key.data(), decoded->data() + 10, 32);
    return key;
}

std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view text) {
    std::string unwrapped = unwrap(text);
    auto lines = lines_of(unwrapped);
    if (lines.size() != 4 || !lines[0].starts_with("untrusted comment:") ||
        !lines[2].starts_with("trusted comment:"))
        return std::unexpected(std::string("the signature is not in minisign form"));
    auto main = base64_decode(lines[1]);
    auto global = base64_decode(lines[3]);
    // The first blob is 2 bytes of algorithm, 8 of key id and 64 of signature; the second is a
    // bare 64-byte signature.
    if (!main || main->size() != 74 || !global || global->size() != 64)
        return std::unexpected(std::string("the signature is not in minisign form"));
    MinisignSignature signature;
    std::string_view algorithm = std::string_view(*main).substr(0, 2);
    if (algorithm == "ED")
        signature.prehashed = true;
    else if (algorithm != "Ed")
        return std::unexpected(std::string("the signature uses an unknown algorithm"));
    std::memcpy(signature.key_id.data(), main->data() + 2, 8);
    std::memcpy(signature.signature.data(), main->data() + 10, 64);
    signature.trusted_comment =
        std::string(trim(lines[2].substr(std::string_view("trusted comment:").size())));
    std::memcpy(signature.global_signature.data(), global->data(), 64);
    return signature;
}

std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key,
                                                 const MinisignSignature& signature,
                                                 std::span<const std::uint8_t> data) {
    // The id is no proof of anything, but comparing it first gives a clearer message than a failed
    // signature.
    if (key.key_id != signature.key_id)
        return std::unexpected(std::string("the signature was made with another key"));
    std::vector<std::uint8_t> message(data.begin(), data.end());
    // A prehashed signature covers the 64-byte BLAKE2b digest of the data instead of the data
    // itself.
    if (signature.prehashed) {
        std::array<std::uint8_t, 64> digest{};
        unsigned length = 0;
        if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_blake2b512(), nullptr) != 1 ||
            length != digest.size())
            return std::unexpected(std::string("could not hash the download"));
        message.assign(digest.begin(), digest.end());
    }
    if (!verify_ed25519(key.key, signature.signature, message))
        return std::unexpected(std::string("the signature does not match the download"));
    return verify_minisign_trusted_comment(key, signature);
}

std::expected<void, std::string> verify_minisign_trusted_comment(const MinisignPublicKey& key,
                                                                 const MinisignSignature& signature) {
    if (key.key_id != signature.key_id)
        return std::unexpected(std::string("the signature was made with another key"));
    // The global signature covers the 64 signature bytes followed by the comment's text without
    // its label, which ties the comment to this one signature.
    std::vector<std::uint8_t> comment(signature.signature.begin(), signature.signature.end());
    comment.insert(comment.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
    if (!verify_ed25519(key.key, signature.global_signature, comment))
        return std::unexpected(std::string("the signature's trusted comment does not verify"));
    return {};
}

// Splits the comment at spaces and tabs: in "timestamp:5 file:app.tar", the name "file" gives
// "app.tar". The colon must follow the name directly, so "file" does not match "filename:x". The
// view points into signature, which must outlive it.
std::optional<std::string_view> trusted_comment_field(const MinisignSignature& signature,
                                                      std::string_view name) {
    std::string_view rest = signature.trusted_comment;
    while (!rest.empty()) {
        auto end = rest.find_first_of(" \t");
        std::string_view field = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (field.size() > name.size() && field.starts_with(name) && field[name.size()] == ':')
            return field.substr(name.size() + 1);
    }
    return std::nullopt;
}

} // namespace desktop
