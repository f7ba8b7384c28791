/*
 * Turns the bytes of a response into UTF-8 text. A byte-order mark decides first, then the charset
 * of the Content-Type, and UTF-8 is used when neither is there. UTF-8 and windows-1252 labels go
 * to the base text functions, other plain names to iconv, and a name iconv does not know falls
 * back to UTF-8. Undecodable input therefore costs characters but is never reported as an error.
 */
#include "kerbwise/response_text.hpp"

#include "base/text.hpp"

#include <array>
#include <cerrno>
#include <iconv.h>
#include <memory>
#include <span>

namespace kerbwise {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Lower case, because one_of compares exactly; decode_response_text lowers the label before it
// gets here.
constexpr std::array<std::string_view, 6> utf8_labels{
    "unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8", "x-unicode20utf8"};

constexpr std::array<std::string_view, 17> windows1252_labels{
    "ansi_x3.4-1968", "ascii",        "cp1252",   "cp819",      "csisolatin1",     "ibm819", "iso-8859-1",
    "iso-ir-100",     "iso8859-1",    "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1",     "latin1",
    "us-ascii",       "windows-1252", "x-cp1252"};

bool one_of(std::string_view label, std::span<const std::string_view> labels) {
    for (std::string_view known : labels)
        if (label == known)
            return true;
    return false;
}

std::string_view trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n";
    auto first = text.find_first_not_of(blanks);
    // Text of blanks alone must leave here: with no first character found, the substr below would
    // throw.
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    base::text::append_utf8_lossy(out, bytes);
    return out;
}

struct IconvCloser {
    void operator()(iconv_t handle) const { iconv_close(handle); }
};

// Through glibc's converter; none when it does not know the encoding.
std::optional<std::string> convert(std::string_view bytes, const std::string& encoding) {
    iconv_t opened = iconv_open("UTF-8", encoding.c_str());
    if (opened == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    // Owns the handle from here on, so it is closed on each way out, an exception from a growing
    // string included.
    std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser> handle(opened);
    std::string out;
    std::array<char, 4096> buffer;
    char* in = const_cast<char*>(bytes.data());
    std::size_t in_left = bytes.size();
    // Each pass starts with an empty output buffer, while iconv itself moves `in` and `in_left`
    // past what it has converted.
    while (in_left > 0) {
        char* to = buffer.data();
        std::size_t to_left = buffer.size();
        std::size_t done = iconv(handle.get(), &in, &in_left, &to, &to_left);
        // Appended before the result is looked at, since a failed call may have converted
        // something first. With UTF-16LE and the bytes 41 00 42, "A" is kept and the lone last
        // byte becomes one U+FFFD.
        out.append(buffer.data(), buffer.size() - to_left);
        if (done != static_cast<std::size_t>(-1))
            continue;
        // The output buffer was full; the next pass goes on where the input stopped.
        if (errno == E2BIG)
            continue;
        // An invalid sequence, or one cut off at the end: one replacement, one byte further.
        out += replacement;
        ++in;
        --in_left;
        // Puts the converter back in its initial state, so a shift state from before the bad byte
        // does not affect what follows.
        iconv(handle.get(), nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

std::string decode_as(std::string_view bytes, std::string_view label) {
    if (one_of(label, utf8_labels))
        return utf8_lossy(bytes);
    if (one_of(label, windows1252_labels))
        return base::text::windows1252_to_utf8(bytes);
    // Only a plain encoding name goes to the converter.
    bool plain =
        !label.empty() && label.size() <= 40 &&
        label.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789._:-") == std::string_view::npos;
    if (!plain)
        return utf8_lossy(bytes);
    std::string encoding(label);
    // UTF-16 without a stated byte order is read as little-endian.
    if (label == "utf-16" || label == "utf-16le" || label == "unicode" || label == "ucs-2")
        encoding = "UTF-16LE";
    else if (label == "utf-16be" || label == "unicodefffe")
        encoding = "UTF-16BE";
    if (auto converted = convert(bytes, encoding))
        return std::move(*converted);
    return utf8_lossy(bytes);
}

} // namespace

std::optional<std::string> content_type_charset(std::string_view content_type) {
    std::string_view rest = content_type;
    auto semicolon = rest.find(';');
    while (semicolon != std::string_view::npos) {
        rest.remove_prefix(semicolon + 1);
        // The next semicolon is found before any `continue`, so the loop moves on. For `text/html;
        // a=b; charset="x"` the media type is dropped, a=b is skipped and x is returned.
        semicolon = rest.find(';');
        std::string_view parameter = trim(rest.substr(0, semicolon));
        auto equals = parameter.find('=');
        if (equals == std::string_view::npos ||
            base::text::ascii_lower(trim(parameter.substr(0, equals))) != "charset")
            continue;
        std::string_view value = trim(parameter.substr(equals + 1));
        // Two characters at least, so a single quote mark is not taken for both ends.
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        return std::string(value);
    }
    return std::nullopt;
}

std::string decode_response_text(std::string_view body, std::optional<std::string_view> content_type) {
    // The mark is cut off so that it does not appear in the text.
    if (body.starts_with("\xEF\xBB\xBF"))
        return utf8_lossy(body.substr(3));
    if (body.starts_with("\xFF\xFE"))
        return decode_as(body.substr(2), "utf-16le");
    if (body.starts_with("\xFE\xFF"))
        return decode_as(body.substr(2), "utf-16be");
    std::optional<std::string> charset = content_type ? content_type_charset(*content_type) : std::nullopt;
    if (!charset)
        return utf8_lossy(body);
    // An empty charset fails the plain-name check in decode_as and is read as UTF-8.
    return decode_as(body, base::text::ascii_lower(trim(*charset)));
}

} // namespace kerbwise
