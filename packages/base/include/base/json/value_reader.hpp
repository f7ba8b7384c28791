#pragma once
// A pull reader over an already parsed JSON value (command arguments). It
// offers the same steps as TextReader, so one typed reader serves both; its
// messages carry no position, and of repeated keys the parser kept the last.

#include "base/json/error.hpp"
#include "base/json/token.hpp"

#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace base::json {

class ValueReader {
  public:
    static constexpr bool reports_positions = false;

    explicit ValueReader(const nlohmann::json& root) : m_pending(&root) {}

    Expected<Token> next_value();
    Expected<bool> next_element();
    Expected<std::optional<std::string_view>> next_key();
    Expected<void> skip_value() {
        m_pending = nullptr;
        return {};
    }
    // Elements left after the fields of a record: "invalid length {n}, expected
    // fewer elements in array".
    Expected<void> end_fixed_array();
    Expected<std::size_t> read_variant(const Token& first, std::span<const std::string_view> ids);
    Expected<void> finish() { return {}; }
    JsonError error(std::string message) const { return JsonError{std::move(message), std::nullopt}; }

  private:
    struct Frame {
        const nlohmann::json* container;
        nlohmann::json::const_iterator next;
    };
    std::unexpected<JsonError> fail(std::string message) const {
        return std::unexpected(error(std::move(message)));
    }

    const nlohmann::json* m_pending;
    std::vector<Frame> m_frames;
};

// The token of one parsed value (containers as their opening).
Token token_of(const nlohmann::json& value);

} // namespace base::json
