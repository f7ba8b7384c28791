/*
 * Holds one node of a parsed YAML document and decides what an unquoted scalar means. The kind is
 * settled once, when the scalar is built, and the typed getters answer only for a matching kind
 * instead of converting. Lists keep their items in one sequence, and maps add a second sequence of
 * keys at the same positions. Lookups give null for a wrong kind or a missing entry, so callers
 * can probe a document without checking its shape first.
 */
#include "sim_bridge/adapters/iracing/shared_memory/yaml_value.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace sim_bridge::adapters::iracing::shared_memory {
namespace {

bool is_digits(std::string_view text, std::string_view alphabet) {
    return !text.empty() && text.find_first_not_of(alphabet) == std::string_view::npos;
}

// Reads the digits as an unsigned magnitude and applies the sign afterwards, because the negative
// range reaches one further than the positive: 9223372036854775808 is accepted with a minus and
// refused without. A magnitude beyond 64 bits is refused as well.
std::optional<std::int64_t> parse_integer(std::string_view digits, int base, bool negative) {
    std::uint64_t magnitude = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        if (magnitude > max + 1)
            return std::nullopt;
        // Unsigned subtraction wraps by definition, so the lowest int64 comes out without negating
        // a value that has no positive counterpart.
        return static_cast<std::int64_t>(0 - magnitude);
    }
    if (magnitude > max)
        return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool is_core_float(std::string_view text) {
    std::size_t i = 0, n = text.size();
    auto digits = [&] {
        std::size_t start = i;
        while (i < n && text[i] >= '0' && text[i] <= '9')
            ++i;
        return i - start;
    };
    if (i < n && (text[i] == '-' || text[i] == '+'))
        ++i;
    std::size_t whole = digits();
    if (i < n && text[i] == '.') {
        ++i;
        std::size_t fraction = digits();
        // Digits may be missing on one side of the dot but not on both: "5." and ".5" pass, "."
        // does not.
        if (whole == 0 && fraction == 0)
            return false;
    } else if (whole == 0) {
        return false;
    }
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '-' || text[i] == '+'))
            ++i;
        if (digits() == 0)
            return false;
    }
    return i == n;
}

} // namespace

YamlValue YamlValue::scalar(std::string written, bool plain) {
    YamlValue value(Kind::Text);
    value.m_written = std::move(written);
    // Quoted text stays text whatever it looks like: "12" in quotes is no number, and an empty
    // quoted string is not null.
    if (!plain)
        return value;
    std::string_view text = value.m_written;
    if (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL") {
        value.m_kind = Kind::Null;
    } else if (text == "true" || text == "True" || text == "TRUE") {
        value.m_kind = Kind::Boolean;
        value.m_integer = 1;
    } else if (text == "false" || text == "False" || text == "FALSE") {
        value.m_kind = Kind::Boolean;
    } else {
        bool negative = text.starts_with('-');
        // Only decimal forms and infinities may carry a sign. "-0x10" matches neither the
        // hexadecimal test, which looks at the whole text, nor the float test, and so stays text.
        std::string_view unsigned_text = (negative || text.starts_with('+')) ? text.substr(1) : text;
        std::optional<std::int64_t> integer;
        bool integer_form = false;
        if (is_digits(unsigned_text, "0123456789")) {
            integer_form = true;
            integer = parse_integer(unsigned_text, 10, negative);
        } else if (text.starts_with("0x") && is_digits(text.substr(2), "0123456789abcdefABCDEF")) {
            integer_form = true;
            integer = parse_integer(text.substr(2), 16, false);
        } else if (text.starts_with("0o") && is_digits(text.substr(2), "01234567")) {
            integer_form = true;
            integer = parse_integer(text.substr(2), 8, false);
        }
        if (integer) {
            value.m_kind = Kind::Integer;
            value.m_integer = *integer;
            // Stored as a double too, so that number() answers for integers; beyond 2^53 it may be
            // rounded while m_integer stays exact.
            value.m_real = static_cast<double>(*integer);
        } else if (integer_form ? is_digits(unsigned_text, "0123456789") : is_core_float(text)) {
            // Also a decimal integer too large for 64 bits: still a number.
            double real = 0.0;
            // from_chars takes no leading plus, so the sign is left out here and put back below.
            // An oversized hexadecimal or octal integer never gets here and remains text.
            auto [end, error] =
                std::from_chars(unsigned_text.data(), unsigned_text.data() + unsigned_text.size(), real);
            if (end == unsigned_text.data() + unsigned_text.size() &&
                (error == std::errc() || error == std::errc::result_out_of_range)) {
                value.m_kind = Kind::Real;
                value.m_real = negative ? -real : real;
            }
        } else if (unsigned_text == ".inf" || unsigned_text == ".Inf" || unsigned_text == ".INF") {
            value.m_kind = Kind::Real;
            value.m_real =
                negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        } else if (text == ".nan" || text == ".NaN" || text == ".NAN") {
            value.m_kind = Kind::Real;
            value.m_real = std::numeric_limits<double>::quiet_NaN();
        }
    }
    return value;
}

void YamlValue::append(YamlValue item) {
    m_items.push_back(std::move(item));
}

void YamlValue::insert(std::string key, YamlValue item) {
    // A repeated key is kept but never found: lookups stop at the first.
    m_keys.push_back(std::move(key));
    // Keys and items must grow together, since find() uses the position of a key as the index of
    // its item.
    m_items.push_back(std::move(item));
}

const YamlValue* YamlValue::find(std::string_view key) const {
    if (m_kind != Kind::Map)
        return nullptr;
    for (std::size_t i = 0; i < m_keys.size(); ++i)
        if (m_keys[i] == key)
            return &m_items[i];
    return nullptr;
}

// Stops at the first key that is missing or is looked up in something other than a map. An empty
// path gives this value itself.
const YamlValue* YamlValue::find_path(std::initializer_list<std::string_view> keys) const {
    const YamlValue* value = this;
    for (std::string_view key : keys) {
        value = value->find(key);
        if (!value)
            return nullptr;
    }
    return value;
}

const YamlValue* YamlValue::at(std::size_t index) const {
    if (m_kind != Kind::List || index >= m_items.size())
        return nullptr;
    return &m_items[index];
}

std::optional<std::string_view> YamlValue::text() const {
    if (m_kind != Kind::Text)
        return std::nullopt;
    return std::string_view(m_written);
}

// Refuses values outside 32 bits rather than cutting them: 2147483648 gives nothing here but is
// still available from integer().
std::optional<std::int32_t> YamlValue::int32() const {
    auto value = integer();
    if (!value || *value < std::numeric_limits<std::int32_t>::min() ||
        *value > std::numeric_limits<std::int32_t>::max())
        return std::nullopt;
    return static_cast<std::int32_t>(*value);
}

std::optional<std::int64_t> YamlValue::integer() const {
    if (m_kind != Kind::Integer)
        return std::nullopt;
    return m_integer;
}

std::optional<double> YamlValue::number() const {
    if (m_kind != Kind::Integer && m_kind != Kind::Real)
        return std::nullopt;
    return m_real;
}

std::optional<bool> YamlValue::boolean() const {
    if (m_kind != Kind::Boolean)
        return std::nullopt;
    return m_integer != 0;
}

// Gives the source text of any scalar, even one read as a number or null. A plain 007 has the
// integer 7 and no text(), but is still "007" here.
std::optional<std::string_view> YamlValue::written() const {
    if (m_kind == Kind::List || m_kind == Kind::Map)
        return std::nullopt;
    return std::string_view(m_written);
}

} // namespace sim_bridge::adapters::iracing::shared_memory
