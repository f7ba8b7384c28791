#pragma once
// A pull reader over JSON text. It never builds a tree: typed readers take one
// value after another and stop at the first failure, with the text's position.
//
// Nesting is limited: 127 levels of what is read are accepted, the 128th is
// refused. Values passed over with skip_value are not limited and are skipped
// without recursion, so any nesting in skipped input is safe.

#include "base/json/error.hpp"
#include "base/json/token.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace base::json {

class TextReader {
  public:
    static constexpr int depth_limit = 128;
    static constexpr bool reports_positions = true;

    explicit TextReader(std::string_view text) : m_text(text) {}
    // Reads on from `offset` (a value that an earlier pass over the same text
    // found there); positions still count from the start of the text.
    TextReader(std::string_view text, std::size_t offset) : m_text(text), m_pos(offset) {}

    // The next value: a whole scalar, or the opening of an array or object
    // (then read its content with next_element or next_key).
    Expected<Token> next_value();

    // Inside an array: true when another element follows; false once the
    // closing bracket has been read.
    Expected<bool> next_element();

    // Inside an object: the next key (its colon read too), or nothing once the
    // closing brace has been read. The key is valid until the next call.
    Expected<std::optional<std::string_view>> next_key();

    // Passes over the next value, however deep, without recursion.
    Expected<void> skip_value();

    // After the fixed number of elements of a record read from an array: the
    // array must end here.
    Expected<void> end_fixed_array();

    // An enumeration value: a string holding one of `ids`, or an object with
    // one such key whose value is null. `first` is the value's token.
    Expected<std::size_t> read_variant(const Token& first, std::span<const std::string_view> ids);

    // After the top-level value: only whitespace may follow.
    Expected<void> finish();

    // A failure at the current place (for the typed readers' messages).
    JsonError error(std::string message) const { return error_at(m_pos, std::move(message)); }

    // The next byte after whitespace, without reading it; nothing at the end.
    std::optional<char> peek_non_whitespace();

    std::size_t offset() const { return m_pos; }

  private:
    JsonError error_at(std::size_t offset, std::string message) const;
    JsonError peek_error(std::string_view message) const;
    std::unexpected<JsonError> fail(std::string_view message) const {
        return std::unexpected(error_at(m_pos, std::string(message)));
    }
    std::unexpected<JsonError> fail_peek(std::string_view message) const {
        return std::unexpected(peek_error(message));
    }

    void skip_whitespace();
    Expected<std::optional<char>> next_member(char close, std::string_view eof_message,
                                              std::string_view comma_or_end_message);
    Expected<void> enter_container();
    void leave_container() { ++m_remaining_depth; }
    Expected<void> parse_ident(std::string_view rest);
    struct NumberScan {
        std::size_t start = 0;
        bool negative = false;
        bool integral = true; // no fraction, no exponent
        bool fits = true;     // the digits fit 64 bits
        std::uint64_t magnitude = 0;
    };
    // Checks the grammar of the number that starts here and reads past it.
    Expected<NumberScan> scan_number();
    Expected<Token> parse_number();
    // Reads a string whose opening quote has been read.
    Expected<std::string_view> parse_string();
    Expected<void> skip_string();
    Expected<void> parse_escape(std::string& out);
    Expected<std::uint16_t> parse_hex4();

    std::string_view m_text;
    std::size_t m_pos = 0;
    int m_remaining_depth = depth_limit;
    bool m_container_opened = false; // the container just opened has no element read yet
    std::string m_scratch;
    std::vector<char> m_skip_stack;
};

} // namespace base::json
