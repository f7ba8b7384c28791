/*
 * Appends JSON text to a string. Strings are repaired if they are not valid UTF-8, then quoted and
 * escaped; their written length can also be computed beforehand, and whole nlohmann values are
 * serialised in compact form.
 */
#include "base/json/write.hpp"

#include "base/text.hpp"

namespace base::json {
namespace {

// Copies unescaped runs in one go, with clean_from marking where the pending run begins. For a"b,
// the quote at index 1 flushes "a" and sets clean_from to 2; the final append adds "b".
void write_valid_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t clean_from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        const char* escape = nullptr;
        switch (c) {
        case '"':
            escape = "\\\"";
            break;
        case '\\':
            escape = "\\\\";
            break;
        case '\b':
            escape = "\\b";
            break;
        case '\f':
            escape = "\\f";
            break;
        case '\n':
            escape = "\\n";
            break;
        case '\r':
            escape = "\\r";
            break;
        case '\t':
            escape = "\\t";
            break;
        default:
            if (c >= 0x20)
                continue;
        }
        out.append(text.data() + clean_from, i - clean_from);
        clean_from = i + 1;
        if (escape) {
            out += escape;
        } else {
            out += "\\u00";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    out.append(text.data() + clean_from, text.size() - clean_from);
    out.push_back('"');
}

} // namespace

void write_string(std::string& out, std::string_view text) {
    if (text::is_valid_utf8(text)) {
        write_valid_string(out, text);
        return;
    }
    std::string repaired;
    text::append_utf8_lossy(repaired, text);
    write_valid_string(out, repaired);
}

// Must keep the same escape cases as write_valid_string. It starts from 2 for the quotes, so a
// letter and a newline give 2 + 1 + 2 = 5.
std::size_t written_string_size(std::string_view valid_text) {
    std::size_t size = 2;
    for (char each : valid_text) {
        auto c = static_cast<unsigned char>(each);
        switch (c) {
        case '"':
        case '\\':
        case '\b':
        case '\f':
        case '\n':
        case '\r':
        case '\t':
            size += 2;
            break;
        default:
            size += c < 0x20 ? 6 : 1; // "\u00XX"
        }
    }
    return size;
}

void write_generic(std::string& out, const nlohmann::json& value) {
    // Invalid UTF-8 is replaced; the default handler would throw.
    out += value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace base::json
