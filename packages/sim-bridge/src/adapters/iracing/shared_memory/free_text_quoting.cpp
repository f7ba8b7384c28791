/*
 * Rewrites the free-text values of a YAML document as quoted scalars, so that colons, quotes or
 * line breaks typed into them cannot upset a parser. The text is split into lines; a line with a
 * listed key takes in the following lines until one looks like structure, and the joined value is
 * trimmed, then kept or quoted. Other lines pass through unchanged apart from a carriage return at
 * their end. The pieces are views into the input, which has to outlive them.
 */
#include "sim_bridge/adapters/iracing/shared_memory/free_text_quoting.hpp"

#include <algorithm>
#include <optional>
#include <vector>

namespace sim_bridge::adapters::iracing::shared_memory {
namespace {

constexpr std::string_view blanks = " \t";

std::string_view trim(std::string_view text) {
    auto start = text.find_first_not_of(blanks);
    if (start == std::string_view::npos)
        return {};
    return text.substr(start, text.find_last_not_of(blanks) - start + 1);
}

bool is_key_character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// A line of the document's own structure: blank, a comment, a document
// marker, a list item or a `Key:` line.
bool is_structural(std::string_view line) {
    std::string_view body = line.substr(std::min(line.find_first_not_of(' '), line.size()));
    if (body.empty() || body.starts_with('#') || body.starts_with("---") || body.starts_with("...") ||
        body == "-" || body.starts_with("- "))
        return true;
    std::size_t i = 0;
    while (i < body.size() && is_key_character(body[i]))
        ++i;
    // The colon has to end the line or be followed by a space: "Name: x" is structure, while
    // "12:30" is text that continues a value.
    return i > 0 && i < body.size() && body[i] == ':' && (i + 1 == body.size() || body[i + 1] == ' ');
}

struct FreeTextLine {
    std::string_view lead; // indentation and any "- "
    std::string_view key;
    std::string_view value; // the rest of the line
};

std::optional<FreeTextLine> free_text_line(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && line[i] == ' ')
        ++i;
    if (line.substr(i).starts_with("- ")) {
        i += 2;
        while (i < line.size() && line[i] == ' ')
            ++i;
    }
    std::size_t colon = line.find(':', i);
    if (colon == std::string_view::npos)
        return std::nullopt;
    std::string_view key = line.substr(i, colon - i);
    if (std::find(free_text_keys.begin(), free_text_keys.end(), key) == free_text_keys.end())
        return std::nullopt;
    if (colon + 1 < line.size() && line[colon + 1] != ' ')
        return std::nullopt;
    return FreeTextLine{line.substr(0, i), key,
                        colon + 1 < line.size() ? line.substr(colon + 2) : std::string_view{}};
}

// A value that needs no quoting: one double-quoted scalar without escapes,
// or one single-quoted scalar whose inner quotes come in pairs.
bool is_quoted_scalar(std::string_view value) {
    // A lone quote would otherwise count as its own opening and closing mark.
    if (value.size() < 2)
        return false;
    std::string_view inner = value.substr(1, value.size() - 2);
    // A backslash or line break inside makes the value be quoted anew, so that it is kept as text
    // instead of being read as an escape or folded.
    if (value.front() == '"' && value.back() == '"')
        return inner.find_first_of("\"\\\n") == std::string_view::npos;
    if (value.front() == '\'' && value.back() == '\'') {
        for (std::size_t i = 0; i < inner.size(); ++i) {
            if (inner[i] == '\n')
                return false;
            if (inner[i] == '\'') {
                if (i + 1 >= inner.size() || inner[i + 1] != '\'')
                    return false;
                // 'it''s' passes because the pair is stepped over at once; 'it's' fails at its
                // single inner quote.
                ++i;
            }
        }
        return true;
    }
    return false;
}

void append_double_quoted(std::string& out, std::string_view value) {
    static constexpr char hex[] = "0123456789ABCDEF";
    out += '"';
    for (std::size_t i = 0; i < value.size(); ++i) {
        // Unsigned, because a signed char from 0x80 up would be negative and land in the
        // control-character branch.
        auto c = static_cast<unsigned char>(value[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 0xF];
        } else if (c == 0xC2 && i + 1 < value.size() && static_cast<unsigned char>(value[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(value[i + 1]) <= 0x9F) {
            // C1 controls (the code page's unassigned bytes) are not printable YAML.
            auto second = static_cast<unsigned char>(value[++i]);
            // YAML's \x names a code point, and U+0080 to U+009F are stored as 0xC2 followed by
            // the code point's own value, so the second byte alone is enough: 0xC2 0x85 becomes
            // \x85.
            out += "\\x";
            out += hex[second >> 4];
            out += hex[second & 0xF];
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (true) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        // Text ending in a line break yields a last empty line, so joining the lines with breaks
        // gives that final break back.
        if (end == std::string_view::npos)
            return lines;
        text.remove_prefix(end + 1);
    }
}

} // namespace

std::string quote_free_text_values(std::string_view yaml) {
    std::vector<std::string_view> lines = split_lines(yaml);
    std::string out;
    out.reserve(yaml.size() + yaml.size() / 16);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0)
            out += '\n';
        auto line = free_text_line(lines[i]);
        if (!line) {
            out += lines[i];
            continue;
        }
        std::string value(line->value);
        // Each line taken in is consumed by the inner increment. "Key: a: b" followed by " c"
        // comes out as the single line Key: "a: b\n c", with the break written as an escape.
        while (i + 1 < lines.size() && !is_structural(lines[i + 1])) {
            value += '\n';
            value += lines[++i];
        }
        std::string_view trimmed = trim(value);
        out += line->lead;
        out += line->key;
        out += ": ";
        if (is_quoted_scalar(trimmed))
            out += trimmed;
        else
            append_double_quoted(out, trimmed);
    }
    return out;
}

} // namespace sim_bridge::adapters::iracing::shared_memory
