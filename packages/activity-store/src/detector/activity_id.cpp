#include "activity_store/detector/activity_id.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fmt/format.h>
#include <openssl/evp.h>

namespace activity_store::detector {
namespace {

// The first four bytes of the text's SHA-256, big-endian.
std::uint32_t digest_prefix(std::string_view text) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1 ||
        length < 4) {
        // Only an allocation failure inside the library gets here; an id made
        // without the digest would merge unrelated activities.
        std::fputs("SHA-256 of an activity key failed\n", stderr);
        std::abort();
    }
    return std::uint32_t{digest[0]} << 24 | std::uint32_t{digest[1]} << 16 | std::uint32_t{digest[2]} << 8 |
           std::uint32_t{digest[3]};
}

// Shortest text that reads back as the same double, never with an exponent:
// the largest doubles take 309 digits, the smallest 5e-324 takes 327 characters.
std::string shortest_plain(double value) {
    std::array<char, 400> buffer;
    auto [end, ec] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed);
    (void)ec;
    return std::string(buffer.data(), end);
}

} // namespace

double rounded_session_time(double session_time) {
    return std::round(session_time * 10.0) / 10.0;
}

std::string activity_key(std::string_view session_id, ActivityCategory category,
                         std::string_view activity_type, double session_time, std::int32_t lap) {
    return fmt::format("{}:{}:{}:{}:{}", session_id, category_text(category), activity_type,
                       shortest_plain(rounded_session_time(session_time)), lap);
}

std::string activity_id(std::string_view session_id, ActivityCategory category,
                        std::string_view activity_type, double session_time, std::int32_t lap) {
    std::string key = activity_key(session_id, category, activity_type, session_time, lap);
    return fmt::format("act_{:x}_{:.1f}", digest_prefix(key), rounded_session_time(session_time));
}

} // namespace activity_store::detector
