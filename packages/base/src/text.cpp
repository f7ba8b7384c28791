/*
 * Checks, escapes and converts text held as UTF-8 or Windows-1252 bytes. One strict decoder step,
 * utf8_sequence_length, measures the sequence at the current position, and the UTF-8 walkers
 * advance by that length or deal with a single bad byte when it is zero. Conversions between the
 * two encodings share one table for the bytes 0x80 to 0x9F, read by index in one direction and
 * searched in the other.
 */
#include "base/text.hpp"

#include <array>
#include <cstdint>
#include <cstring>

namespace base::text {
namespace {

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when invalid.
std::size_t utf8_sequence_length(const unsigned char* s, std::size_t available) {
    // The first byte is read unconditionally, so callers must have at least one byte left.
    unsigned char c = s[0];
    if (c < 0x80)
        return 1;
    // Tests the bound before the byte, so a sequence cut off by the end of the input counts as
    // invalid rather than being read past.
    auto cont = [&](std::size_t i) { return i < available && (s[i] & 0xC0) == 0x80; };
    // Leads 0xC0 and 0xC1 are left out because they could only encode ASCII in two bytes.
    if (c >= 0xC2 && c <= 0xDF)
        return cont(1) ? 2 : 0;
    if (c >= 0xE0 && c <= 0xEF) {
        if (!cont(1) || !cont(2))
            return 0;
        if (c == 0xE0 && s[1] < 0xA0)
            return 0; // overlong
        if (c == 0xED && s[1] >= 0xA0)
            return 0; // surrogate
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (!cont(1) || !cont(2) || !cont(3))
            return 0;
        // F0 followed by less than 0x90 would be an overlong form of a code point below U+10000.
        if (c == 0xF0 && s[1] < 0x90)
            return 0;
        // F4 90 80 80 would be U+110000, one past the last Unicode code point.
        if (c == 0xF4 && s[1] >= 0x90)
            return 0;
        return 4;
    }
    return 0;
}

// Windows-1252 0x80..0x9F; the unassigned 0x81, 0x8D, 0x8F, 0x90 and 0x9D stay C1 controls.
constexpr std::array<char16_t, 32> windows1252_high = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr char hex_digits[] = "0123456789abcdef";

// A control character (C0, DEL or C1) as debug text shows it: "\\n",
// "\\u{1b}".
void append_control_escape(std::string& out, unsigned char code) {
    switch (code) {
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\t':
        out += "\\t";
        return;
    case '\0':
        out += "\\0";
        return;
    default:
        out += "\\u{";
        if (code >= 0x10)
            out.push_back(hex_digits[code >> 4]);
        out.push_back(hex_digits[code & 0xF]);
        out.push_back('}');
    }
}

} // namespace

// Expects a valid code point; surrogates and values above U+10FFFF are encoded without a check.
// U+20AC takes the three-byte branch: 0xE0|0x2, 0x80|0x02 and 0x80|0x2C give E2 82 AC.
void append_code_point(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    // Works byte by byte without checking UTF-8: bytes from 0x80 up pass through unchanged, so
    // multi-byte characters stay whole and C1 controls are not escaped here.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20 || c == 0x7F) {
            append_control_escape(out, c);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    out.push_back('"');
    return out;
}

// Backslashes already in the text are not escaped, so the result is for display and cannot be
// turned back reliably.
std::string escape_controls(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t n = text.size();
    std::string out;
    out.reserve(n);
    for (std::size_t i = 0; i < n;) {
        unsigned char c = s[i];
        std::size_t length = utf8_sequence_length(s + i, n - i);
        // A bad byte is shown as hex, 0xFF as \x{ff}, and only that byte is skipped, so a valid
        // character right after it is still recognised.
        if (length == 0) {
            out += "\\x{";
            out.push_back(hex_digits[c >> 4]);
            out.push_back(hex_digits[c & 0xF]);
            out.push_back('}');
            ++i;
            continue;
        }
        if (c < 0x20 || c == 0x7F)
            append_control_escape(out, c);
        else if (c == 0xC2 && s[i + 1] <= 0x9F) // U+0080 to U+009F
            append_control_escape(out, s[i + 1]);
        else
            out.append(text.data() + i, length);
        i += length;
    }
    return out;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    // Only A to Z change, whatever the locale; the bytes of multi-byte characters lie outside that
    // range.
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool is_valid_utf8(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        // Eight ASCII bytes at a time.
        if (i + 8 <= n) {
            std::uint64_t word;
            // Copying avoids a misaligned read. The mask tests the top bit of all eight bytes, so
            // byte order does not matter; if one is set, a single sequence is checked below and
            // the fast path is tried again.
            std::memcpy(&word, s + i, 8);
            if ((word & 0x8080808080808080ULL) == 0) {
                i += 8;
                continue;
            }
        }
        std::size_t len = utf8_sequence_length(s + i, n - i);
        if (len == 0)
            return false;
        i += len;
    }
    return true;
}

void append_utf8_lossy(std::string& out, std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        std::size_t len = utf8_sequence_length(s + i, n - i);
        if (len == 0) {
            // Writes U+FFFD once per bad byte, not once per broken sequence: a text ending in the
            // cut-off pair E2 82 gets two of them.
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text.data() + i, len);
            i += len;
        }
    }
}

std::string windows1252_to_utf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c < 0x80)
            out.push_back(static_cast<char>(c));
        else if (c < 0xA0)
            append_code_point(out, windows1252_high[c - 0x80]);
        else
            append_code_point(out, c);
    }
    return out;
}

std::string utf8_to_windows1252(std::string_view text) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t n = text.size();
    std::string out;
    out.reserve(n);
    for (std::size_t i = 0; i < n;) {
        std::size_t len = utf8_sequence_length(s + i, n - i);
        if (len == 0) {
            out.push_back('?');
            ++i;
            continue;
        }
        // The shift leaves the lead byte's payload: 0x1F for two bytes, 0x0F for three, 0x07 for
        // four. E2 82 AC starts as 0x2, then becomes 0x82 and 0x20AC.
        char32_t cp = len == 1 ? s[i] : s[i] & (0x7F >> len);
        for (std::size_t k = 1; k < len; ++k)
            cp = (cp << 6) | (s[i + k] & 0x3F);
        i += len;
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            out.push_back(static_cast<char>(cp));
            continue;
        }
        // Characters without a Windows-1252 byte stay '?'. U+20AC matches entry 0 and becomes
        // 0x80; the unassigned controls map to themselves, so bytes turned into UTF-8 come back
        // unchanged.
        char byte = '?';
        for (std::size_t k = 0; k < windows1252_high.size(); ++k)
            if (windows1252_high[k] == cp)
                byte = static_cast<char>(0x80 + k);
        out.push_back(byte);
    }
    return out;
}

} // namespace base::text
