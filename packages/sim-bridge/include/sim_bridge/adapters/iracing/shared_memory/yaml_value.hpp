#pragma once
// A parsed YAML document of the session information, typed the way the
// queries read it: a plain scalar that looks like a number (YAML 1.2 core
// schema) is a number, a quoted one is text. Every scalar keeps its text as
// written, for the few entries read that way.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim_bridge::adapters::iracing::shared_memory {

class YamlValue {
  public:
    enum class Kind : std::uint8_t { Null, Boolean, Integer, Real, Text, List, Map };

    YamlValue() = default; // null

    // A scalar; `plain` (unquoted) scalars are typed, the others are text.
    static YamlValue scalar(std::string written, bool plain);
    static YamlValue empty_list() { return YamlValue(Kind::List); }
    static YamlValue empty_map() { return YamlValue(Kind::Map); }

    void append(YamlValue item);                  // to a list
    void insert(std::string key, YamlValue item); // to a map; lookups find the first of repeated keys

    Kind kind() const { return m_kind; }

    // Map lookup: null when this is not a map or lacks the key.
    const YamlValue* find(std::string_view key) const;
    // Follows the keys from this value; null when any is missing.
    const YamlValue* find_path(std::initializer_list<std::string_view> keys) const;
    // List element: null when this is not a list or the index lies outside.
    const YamlValue* at(std::size_t index) const;
    // Elements of a list or entries of a map; 0 otherwise.
    std::size_t size() const { return m_items.size(); }
    const std::vector<YamlValue>& items() const { return m_items; }

    std::optional<std::string_view> text() const;
    std::optional<std::int64_t> integer() const;
    // An integer within the signed 32-bit range.
    std::optional<std::int32_t> int32() const;
    // A real number; integers count too.
    std::optional<double> number() const;
    std::optional<bool> boolean() const;
    // The scalar as written (any scalar kind, null included); nothing for
    // lists and maps.
    std::optional<std::string_view> written() const;

  private:
    explicit YamlValue(Kind kind) : m_kind(kind) {}

    Kind m_kind = Kind::Null;
    std::string m_written;
    std::int64_t m_integer = 0;
    double m_real = 0.0;
    std::vector<std::string> m_keys;
    std::vector<YamlValue> m_items;
};

} // namespace sim_bridge::adapters::iracing::shared_memory
