/*
 * Turns an HTTP response body into UTF-8 text. A byte-order mark at the start of the body picks
 * the encoding and is cut off; without one, the charset parameter of the content-type header picks
 * it, lower-cased so that it can be compared with the label tables. UTF-8 and windows-1252 labels
 * go to the base text helpers and other plain names to iconv. A name that is not plain, or that
 * iconv does not know, falls back to lossy UTF-8, so an unusable charset never makes the call
 * fail.
 */
#include "desktop/http_body_text.hpp"

#include "base/text.hpp"

#include <array>
#include <cerrno>
#include <iconv.h>
#include <memory>
#include <span>

namespace desktop {

namespace {

constexpr std::string_view replacement = "\xEF\xBF\xBD";

// Labels read the way browsers read them: the Latin-1 and ASCII labels mean
// windows-1252, which gives 0x80-0x9F their printable characters.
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
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

std::string utf8_lossy(std::string_view bytes) {
    std::string text;
    base::text::append_utf8_lossy(text, bytes);
    return text;
}

struct IconvCloser {
    void operator()(void* descriptor) const { iconv_close(static_cast<iconv_t>(descriptor)); }
};

// Converts with glibc's iconv; nothing when it does not know the charset.
std::optional<std::string> convert_to_utf8(std::string_view bytes, const std::string& charset) {
    iconv_t opened = iconv_open("UTF-8", charset.c_str());
    if (opened == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::unique_ptr<void, IconvCloser> descriptor(opened);
    std::string out;
    char buffer[4096];
    auto* in = const_cast<char*>(bytes.data()); // iconv's signature; it does not write the input
    std::size_t in_left = bytes.size();
    // Each round fills the buffer at most once. iconv moves in and in_left past what it consumed,
    // so a full buffer (E2BIG) just means another round.
    while (in_left > 0) {
        char* target = buffer;
        std::size_t target_left = sizeof buffer;
        std::size_t done = iconv(opened, &in, &in_left, &target, &target_left);
        out.append(buffer, static_cast<std::size_t>(target - buffer));
        if (done != static_cast<std::size_t>(-1) || errno == E2BIG)
            continue;
        // An invalid or cut-off sequence: one replacement character, then on.
        out += replacement;
        // Skipping one byte guarantees progress, so the loop ends on any input. Read as UTF-16LE,
        // the bytes 41 00 42 give "A" and then one replacement character for the lone 42.
        ++in;
        --in_left;
        // Puts the converter back in its initial state, so that the bad sequence does not colour
        // how the bytes after it are read.
        iconv(opened, nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

// Expects charset in lower case: the tables and the set of plain characters hold no capitals, so
// "Latin1" would match nothing and be read as UTF-8.
std::string decode_as(std::string_view bytes, std::string_view charset) {
    if (charset.empty() || one_of(charset, utf8_labels))
        return utf8_lossy(bytes);
    if (one_of(charset, windows1252_labels))
        return base::text::windows1252_to_utf8(bytes);
    // Only a plain encoding name goes to the converter (a server names it).
    bool plain =
        charset.size() <= 40 &&
        charset.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789._:-") == std::string_view::npos;
    // A slash is not in the set, so iconv's own suffixes, such as "//IGNORE", never reach
    // iconv_open.
    if (!plain)
        return utf8_lossy(bytes);
    std::string encoding(charset);
    if (charset == "utf-16" || charset == "unicode" || charset == "ucs-2")
        encoding = "UTF-16LE"; // a label without byte order means little-endian
    else if (charset == "unicodefffe")
        encoding = "UTF-16BE";
    if (auto converted = convert_to_utf8(bytes, encoding))
        return std::move(*converted);
    return utf8_lossy(bytes);
}

} // namespace

// Skips the media type, then takes the first parameter named charset: 'text/html;
// Charset="ISO-8859-1"' gives "iso-8859-1", without the quotes. The result is empty when there is
// no such parameter, which decode_as reads as UTF-8.
std::string content_type_charset(std::string_view content_type) {
    while (!content_type.empty()) {
        auto semicolon = content_type.find(';');
        if (semicolon == std::string_view::npos)
            return {};
        content_type.remove_prefix(semicolon + 1);
        auto end = content_type.find(';');
        std::string_view parameter = trim(content_type.substr(0, end));
        auto equals = parameter.find('=');
        if (equals != std::string_view::npos &&
            base::text::ascii_lower(trim(parameter.substr(0, equals))) == "charset") {
            std::string_view value = trim(parameter.substr(equals + 1));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            return base::text::ascii_lower(value);
        }
    }
    return {};
}

std::string body_text(const HttpResponse& response) {
    std::string_view body = response.body;
    // A byte-order mark says more than the label.
    if (body.starts_with("\xEF\xBB\xBF"))
        return utf8_lossy(body.substr(3));
    if (body.starts_with("\xFF\xFE"))
        return decode_as(body.substr(2), "utf-16le");
    if (body.starts_with("\xFE\xFF"))
        return decode_as(body.substr(2), "utf-16be");
    return decode_as(body, content_type_charset(response.header("content-type").value_or("")));
}

} // namespace desktop
