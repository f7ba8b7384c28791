/*
 * Creates a fresh Ed25519 key for each signer object and writes its public key and signatures in
 * minisign's text format. The constructor makes the key, and the public key file and the
 * signatures then draw on that same key and key id, which is how a verifier pairs them. Signing
 * runs twice: once over the data, then over that signature joined with the trusted comment.
 */
#pragma once
// Test support: makes minisign keys and signatures with OpenSSL, as the
// update service would.

#include <array>
#include <memory>
#include <openssl/evp.h>
#include <string>
#include <string_view>
#include <vector>

namespace desktop::testing {

// Turns each three bytes into four digits and pads the rest. For example "Ed" gives v = 0x456400,
// digits 17, 22 and 16, and so "RWQ=".
inline std::string base64(std::string_view bytes) {
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // Without the casts, a byte above 0x7f could be sign-extended where char is signed, and v
        // >> 18 would index outside the alphabet.
        unsigned v =
            (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
        out += {alphabet[v >> 18], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63], alphabet[v & 63]};
    }
    // One byte left needs two digits and two pads, two bytes need three digits and one pad; a full
    // last group takes neither branch.
    if (i + 1 == bytes.size()) {
        unsigned v = (unsigned char)bytes[i] << 16;
        out += {alphabet[v >> 18], alphabet[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
        out += {alphabet[v >> 18], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63], '='};
    }
    return out;
}

class MinisignSigner {
  public:
    // The format has room for an id of exactly eight bytes, like the default; the length is not
    // checked here.
    explicit MinisignSigner(std::string key_id = "KEYID123") : m_key_id(std::move(key_id)) {
        EVP_PKEY* key = nullptr;
        std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
            EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), EVP_PKEY_CTX_free);
        EVP_PKEY_keygen_init(context.get());
        EVP_PKEY_keygen(context.get(), &key);
        // From here the member owns the key and frees it with the signer.
        m_key.reset(key);
    }

    std::string public_key_file() const {
        std::array<unsigned char, 32> raw{};
        std::size_t size = raw.size();
        EVP_PKEY_get_raw_public_key(m_key.get(), raw.data(), &size);
        // 2 + 8 + 32 = 42 bytes, which encode to 56 digits without padding.
        std::string blob = "Ed" + m_key_id + std::string(reinterpret_cast<char*>(raw.data()), raw.size());
        return "untrusted comment: minisign public key\n" + base64(blob) + "\n";
    }

    std::string sign(std::string_view data, std::string trusted_comment = "timestamp:1 file:kerbwise") const {
        std::string signature = raw_sign(data);
        // Covering the first signature as well ties the comment to this data, so neither can be
        // swapped alone.
        std::string global = raw_sign(signature + trusted_comment);
        return "untrusted comment: signature from minisign secret key\n" +
               base64("Ed" + m_key_id + signature) + "\ntrusted comment: " + trusted_comment + "\n" +
               base64(global) + "\n";
    }

    // Ed25519 does its own hashing, so no digest is named and the whole message goes in with one
    // call. The result is 64 raw bytes.
    std::string raw_sign(std::string_view message) const {
        std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
        EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, m_key.get());
        std::array<unsigned char, 64> out{};
        std::size_t size = out.size();
        EVP_DigestSign(context.get(), out.data(), &size,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size());
        return std::string(reinterpret_cast<char*>(out.data()), size);
    }

  private:
    std::string m_key_id;
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> m_key{nullptr, EVP_PKEY_free};
};

} // namespace desktop::testing
