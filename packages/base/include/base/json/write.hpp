#pragma once
// Compact JSON writing: keys in declaration order, every key present (unless
// its field is left out when absent), absent values and non-finite floats as
// null, shortest round-trip floats. Writing never fails: invalid UTF-8 in a
// text is replaced by U+FFFD.

#include "base/json/fields.hpp"
#include "base/json/number_format.hpp"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base::json {

// A JSON string with the standard escapes.
void write_string(std::string& out, std::string_view text);

// How many bytes write_string gives a valid UTF-8 text, quotes included,
// without writing it (generic values escape their texts the same way).
std::size_t written_string_size(std::string_view valid_text);

// A generic value, keys sorted (pass-through data).
void write_generic(std::string& out, const nlohmann::json& value);

template <class T>
void write_value(std::string& out, const T& value);

namespace detail {
template <class T>
struct is_pair : std::false_type {};
template <class A, class B>
struct is_pair<std::pair<A, B>> : std::true_type {};
template <class T>
struct is_list : std::false_type {};
template <class T, class A>
struct is_list<std::vector<T, A>> : std::true_type {};
} // namespace detail

template <class T>
void write_value(std::string& out, const T& value) {
    if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
        write_string(out, value);
    } else if constexpr (std::is_same_v<T, bool>) {
        out += value ? "true" : "false";
    } else if constexpr (std::is_integral_v<T>) {
        char buffer[24];
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
        (void)ec;
        out.append(buffer, end);
    } else if constexpr (std::is_same_v<T, float>) {
        append_f32(out, value);
    } else if constexpr (std::is_same_v<T, double>) {
        append_f64(out, value);
    } else if constexpr (is_optional_v<T>) {
        if (value)
            write_value(out, *value);
        else
            out += "null";
    } else if constexpr (detail::is_list<T>::value) {
        out.push_back('[');
        bool first = true;
        for (const auto& element : value) {
            if (!first)
                out.push_back(',');
            first = false;
            write_value(out, element);
        }
        out.push_back(']');
    } else if constexpr (detail::is_pair<T>::value) {
        out.push_back('[');
        write_value(out, value.first);
        out.push_back(',');
        write_value(out, value.second);
        out.push_back(']');
    } else if constexpr (Enumeration<T>) {
        write_string(out, id_of(value));
    } else if constexpr (Record<T>) {
        static constexpr auto description = description_of<T>();
        out.push_back('{');
        bool first = true;
        description.for_each([&](const auto& field) {
            if constexpr (is_optional_v<typename std::remove_cvref_t<decltype(field)>::type>)
                if (field.omitted_when_absent && !field.get(value))
                    return;
            if (!first)
                out.push_back(',');
            first = false;
            out.push_back('"');
            out += field.key; // keys are plain ASCII names
            out += "\":";
            write_value(out, field.get(value));
        });
        out.push_back('}');
    } else if constexpr (std::is_same_v<T, nlohmann::json>) {
        write_generic(out, value);
    } else {
        static_assert(sizeof(T) == 0, "no JSON writing for this type");
    }
}

template <class T>
std::string to_json(const T& value) {
    std::string out;
    write_value(out, value);
    return out;
}

} // namespace base::json
