/*
 * Encodes text byte by byte in one pass, so a multi-byte UTF-8 character becomes several %XX
 * groups and invalid UTF-8 is encoded rather than refused.
 */
#include "kerbwise/iracing/form_urlencode.hpp"

namespace kerbwise::iracing {

std::string form_urlencode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Where char is signed, 0xC3 would be negative and index outside hex; as unsigned it gives
        // hex[12] and hex[3], "%C3".
        auto byte = static_cast<unsigned char>(c);
        bool kept = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
                    (byte >= '0' && byte <= '9') || byte == '*' || byte == '-' || byte == '.' || byte == '_';
        if (kept) {
            out.push_back(c);
        } else if (byte == ' ') {
            out.push_back('+');
        } else {
            out.push_back('%');
            out.push_back(hex[byte >> 4]);
            out.push_back(hex[byte & 0xF]);
        }
    }
    return out;
}

} // namespace kerbwise::iracing
