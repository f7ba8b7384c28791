#pragma once
// Verification of minisign signatures (Ed25519), the format in which the
// update service signs its downloads. Keys and signatures are accepted as
// minisign writes them (the two-line text, or that text base64-encoded once
// more), or as the bare base64 line.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace desktop {

struct MinisignPublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct MinisignSignature {
    bool prehashed = false; // "ED": the signature covers the BLAKE2b-512 digest
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text);
std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view text);

// Both the signature over the data and the one over the trusted comment must verify.
std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key,
                                                 const MinisignSignature& signature,
                                                 std::span<const std::uint8_t> data);

// Only the signature over the trusted comment (which needs no data), so that
// what the comment says can be trusted before anything is downloaded.
std::expected<void, std::string> verify_minisign_trusted_comment(const MinisignPublicKey& key,
                                                                 const MinisignSignature& signature);

// The value of "name:value" among the trusted comment's fields (separated by
// tabs or blanks, as minisign writes "timestamp:…\tfile:…"); nothing when absent.
std::optional<std::string_view> trusted_comment_field(const MinisignSignature& signature,
                                                      std::string_view name);

std::expected<std::string, std::string> base64_decode(std::string_view text);

} // namespace desktop
