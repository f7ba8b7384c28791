/*
 * Checks query text before it is run and adds a row limit where its first statement names none.
 * The keyword tests work on an upper-cased copy of the text, while the text handed back comes from
 * the original, so literals keep their case. A small scanner finds where the first statement ends,
 * which decides both where a LIMIT counts and where one can be appended.
 */
#include "kerbwise/database/query_text_guard.hpp"

#include <algorithm>
#include <array>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace kerbwise::database {
namespace {

// In the order they are tested: the first found is the one named.
constexpr std::array<std::u16string_view, 8> refused_words = {u"DELETE", u"UPDATE", u"INSERT", u"DROP",
                                                              u"ALTER",  u"CREATE", u"ATTACH", u"DETACH"};

// Matches anywhere in the text, not at word boundaries: a column called created_at counts as
// CREATE, and so does the word inside a literal or comment.
bool contains(const icu::UnicodeString& text, std::u16string_view word) {
    return text.indexOf(word.data(), static_cast<std::int32_t>(word.size()), 0) >= 0;
}

std::string to_utf8(std::u16string_view word) {
    std::string out;
    icu::UnicodeString(word.data(), static_cast<std::int32_t>(word.size())).toUTF8String(out);
    return out;
}

// The full Unicode upper-case mapping ("ß" becomes "SS", "ſ" becomes "S").
icu::UnicodeString unicode_upper(std::string_view text) {
    icu::UnicodeString upper =
        icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
    // The root locale keeps the result independent of the user's language. Turkish rules would
    // give "limit" dotted capitals, and it would no longer match LIMIT.
    upper.toUpper(icu::Locale::getRoot());
    return upper;
}

// Trimmed of Unicode White_Space at both ends.
icu::UnicodeString trimmed(const icu::UnicodeString& text) {
    std::int32_t begin = 0;
    std::int32_t end = text.length();
    while (begin < end && u_isUWhiteSpace(text.char32At(begin)))
        begin = text.moveIndex32(begin, 1);
    while (end > begin) {
        std::int32_t previous = text.moveIndex32(end, -1);
        if (!u_isUWhiteSpace(text.char32At(previous)))
            break;
        end = previous;
    }
    // The result shares the buffer of text instead of copying it, so text must outlive it
    // unchanged. Text that is all white space gives an empty result, since begin has then reached
    // end.
    return text.tempSubStringBetween(begin, end);
}

// SQLite's own white space between tokens.
bool is_sql_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

} // namespace

// Returns the offset just past the last token before the first top-level semicolon, or before the
// end of the text. White space and comments move i but not end_of_token: "SELECT 1 -- x" gives 8.
// Text without a token gives 0.
std::size_t first_statement_length(std::string_view sql) {
    std::size_t end_of_token = 0;
    std::size_t i = 0;
    const std::size_t n = sql.size();
    while (i < n) {
        char c = sql[i];
        if (is_sql_space(c)) {
            ++i;
            continue;
        }
        if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            std::size_t newline = sql.find('\n', i);
            // Stops on the newline itself, which the next pass skips as white space.
            i = newline == std::string_view::npos ? n : newline;
            continue;
        }
        if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            std::size_t close = sql.find("*/", i + 2);
            i = close == std::string_view::npos ? n : close + 2;
            continue;
        }
        if (c == ';')
            break;
        // Quoted parts are taken whole, so a semicolon or "--" inside them ends nothing.
        if (c == '\'' || c == '"' || c == '`' || c == '[') {
            // Quoted literal or identifier; a doubled quote stands for itself.
            char close = c == '[' ? ']' : c;
            std::size_t j = i + 1;
            while (true) {
                j = sql.find(close, j);
                if (j == std::string_view::npos) {
                    j = n;
                    break;
                }
                // For 'a''b' the search stops at offset 2, sees the quote at 3, goes on from 4 and
                // finds the real end at 5. Brackets have no such doubling.
                if (close != ']' && j + 1 < n && sql[j + 1] == close) {
                    j += 2;
                    continue;
                }
                ++j;
                break;
            }
            i = j;
        } else {
            ++i;
        }
        end_of_token = i;
    }
    return end_of_token;
}

std::expected<std::string, std::string> guarded_statement_text(std::string_view sql,
                                                               std::uint32_t requested_limit) {
    icu::UnicodeString upper = unicode_upper(sql);

    if (!trimmed(upper).startsWith(icu::UnicodeString(u"SELECT")))
        return std::unexpected(std::string(only_select_message));
    for (std::u16string_view word : refused_words)
        if (contains(upper, word))
            return std::unexpected(to_utf8(word) + " is not allowed");

    // Only a LIMIT within the statement that runs counts: one in a trailing
    // comment or a second statement would leave the rows uncapped.
    std::string_view first_statement = sql.substr(0, first_statement_length(sql));
    if (contains(unicode_upper(first_statement), u"LIMIT"))
        return std::string(sql);
    // The LIMIT must follow the last token directly: after a semicolon it would be outside the
    // statement, and after a trailing "--" comment it would be part of the comment.
    std::string statement(first_statement);
    statement += " LIMIT ";
    statement += std::to_string(std::min(requested_limit, max_appended_row_limit));
    return statement;
}

} // namespace kerbwise::database
