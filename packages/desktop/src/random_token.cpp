/*
 * Makes a token of 32 lower-case hex digits from 16 random bytes, or returns the reason why none
 * could be made.
 */
#include "desktop/random_token.hpp"

#include <array>
#include <openssl/err.h>
#include <openssl/rand.h>

namespace desktop {

std::expected<std::string, std::string> random_hex_token() {
    std::array<unsigned char, 16> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
        std::string reason = "the system's random source failed";
        if (unsigned long error = ERR_get_error(); error != 0) {
            std::array<char, 256> text{};
            ERR_error_string_n(error, text.data(), text.size());
            reason += ": ";
            reason += text.data();
        }
        // OpenSSL queues errors per thread; emptying the queue keeps leftovers from being taken
        // for the failure of a later call.
        ERR_clear_error();
        return std::unexpected(reason);
    }
    static constexpr char digits[] = "0123456789abcdef";
    std::string token;
    for (unsigned char byte : bytes) {
        // High half first, so the byte 0xA7 becomes "a7".
        token.push_back(digits[byte >> 4]);
        token.push_back(digits[byte & 15]);
    }
    return token;
}

} // namespace desktop
