/*
 * Turns a pulled sequence of tokens into C++ values, choosing at compile time from the target type
 * how each token is read. from_text and from_value create a reader and a default-initialised
 * target, then call read_next, which takes one token and hands it to read_value. For containers
 * read_value returns to the same reader for each key or element, so reader and target advance
 * together through the nesting. A token passed in is already consumed, while the content of an
 * opened container still waits in the reader. Targets are filled in place, so a failed read can
 * leave one half filled; the two entry points then return only the error.
 */
#pragma once
// Typed reading over either reader (TextReader for JSON text, ValueReader for
// parsed values). Every failure is one message in the reader's fixed wording;
// the first failing value ends the read and nothing of the record remains.

#include "base/expected.hpp"
#include "base/json/error.hpp"
#include "base/json/fields.hpp"
#include "base/json/number_format.hpp"
#include "base/json/text_reader.hpp"
#include "base/json/token.hpp"
#include "base/json/value_reader.hpp"

#include <array>
#include <cstdint>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace base::json {

// Declared ahead because read_next and the record reader call it, while its definition below calls
// them back for nested values.
template <class S, class T>
Expected<void> read_value(S& reader, const Token& token, T& out);

// Reads the next value of the reader into `out`.
template <class S, class T>
Expected<void> read_next(S& reader, T& out) {
    // The token's string view lasts only until the reader's next call, so read_value has to copy
    // the text before it pulls anything more.
    Token token = KW_TRY(reader.next_value());
    return read_value(reader, token, out);
}

namespace detail {

// "struct {Name}", the expectation of a record.
std::string fmt_struct_name(std::string_view name);

template <class S>
std::unexpected<JsonError> invalid_type(const S& reader, const Token& token, std::string_view wanted) {
    return std::unexpected(reader.error(messages::invalid_type(describe(token), wanted)));
}

template <class Int>
constexpr std::string_view integer_name() {
    if constexpr (std::is_same_v<Int, std::int8_t>)
        return "i8";
    else if constexpr (std::is_same_v<Int, std::int16_t>)
        return "i16";
    else if constexpr (std::is_same_v<Int, std::int32_t>)
        return "i32";
    else if constexpr (std::is_same_v<Int, std::int64_t>)
        return "i64";
    else if constexpr (std::is_same_v<Int, std::uint8_t>)
        return "u8";
    else if constexpr (std::is_same_v<Int, std::uint16_t>)
        return "u16";
    else if constexpr (std::is_same_v<Int, std::uint32_t>)
        return "u32";
    else
        return "u64";
}

// Only integer tokens are accepted: 5.0 is refused for an int32_t even though it is whole. Range
// is checked in 64 bits before the cast, so 300 for a uint8_t fails against 255 instead of
// wrapping to 44.
template <class S, class Int>
Expected<void> read_integer(S& reader, const Token& token, Int& out) {
    constexpr auto name = integer_name<Int>();
    using Limits = std::numeric_limits<Int>;
    if (token.kind == TokenKind::Unsigned) {
        if (token.unsigned_value > static_cast<std::uint64_t>(Limits::max()))
            return std::unexpected(
                reader.error(messages::invalid_integer_value(std::to_string(token.unsigned_value), name)));
        out = static_cast<Int>(token.unsigned_value);
        return {};
    }
    if (token.kind == TokenKind::Signed) {
        if constexpr (std::is_unsigned_v<Int>) {
            return std::unexpected(
                reader.error(messages::invalid_integer_value(std::to_string(token.signed_value), name)));
        } else {
            // Both ends are checked here, since a signed token may also hold a value that is not
            // negative. For int8_t, -128 passes and -129 is refused.
            if (token.signed_value < static_cast<std::int64_t>(Limits::min()) ||
                token.signed_value > static_cast<std::int64_t>(Limits::max()))
                return std::unexpected(
                    reader.error(messages::invalid_integer_value(std::to_string(token.signed_value), name)));
            out = static_cast<Int>(token.signed_value);
            return {};
        }
    }
    return invalid_type(reader, token, name);
}

// Integer tokens are accepted too, so 3 reads as 3.0. Integers beyond the float's precision are
// rounded without an error: 9007199254740993 becomes 9007199254740992 as a double.
template <class S, class Float>
Expected<void> read_float(S& reader, const Token& token, Float& out) {
    switch (token.kind) {
    case TokenKind::Float:
        // A double such as 1e39 lies outside the float range; narrow_to_f32 makes it infinity
        // where a plain cast would be undefined.
        if constexpr (std::is_same_v<Float, float>)
            out = narrow_to_f32(token.float_value);
        else
            out = token.float_value;
        return {};
    case TokenKind::Signed:
        out = static_cast<Float>(token.signed_value);
        return {};
    case TokenKind::Unsigned:
        out = static_cast<Float>(token.unsigned_value);
        return {};
    default:
        return invalid_type(reader, token, std::is_same_v<Float, float> ? "f32" : "f64");
    }
}

template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};

template <class T>
struct is_text_map : std::false_type {};
template <class T, class C, class A>
struct is_text_map<std::map<std::string, T, C, A>> : std::true_type {};

// Accepts a record as an object, matched by key, or as an array, matched by position. In the
// object form an absent field that is not required keeps what `out` already held, which is its
// default when the caller starts from T{}.
template <class S, Record T>
Expected<void> read_record(S& reader, const Token& token, T& out) {
    static constexpr auto description = description_of<T>();
    static constexpr std::size_t count = description.field_count;
    static constexpr auto keys = description.keys();

    if (token.kind == TokenKind::ObjectBegin) {
        std::array<bool, count> seen{};
        std::size_t expected_next = 0; // keys usually come in declaration order
        while (true) {
            auto key = KW_TRY(reader.next_key());
            if (!key)
                break;
            std::size_t index = count;
            // Tries the field after the last match first, so keys in declaration order cost one
            // comparison each. With fields a, b, c and input c, a, b: c is found by the scan and
            // sets expected_next to 3, a is scanned for again, and b then matches directly at 1.
            if (expected_next < count && keys[expected_next] == *key) {
                index = expected_next;
            } else {
                for (std::size_t i = 0; i < count; ++i)
                    if (keys[i] == *key) {
                        index = i;
                        break;
                    }
            }
            // The value of an unknown key has to be passed over before next_key can be called
            // again. expected_next stays as it is, so an extra key does not disturb the order
            // guess.
            if (index == count) {
                KW_TRY(reader.skip_value());
                continue;
            }
            // A repeat is refused before its value is read, whatever that value is. Unknown keys
            // never get here, so they may repeat.
            expected_next = index + 1;
            if (seen[index])
                return std::unexpected(reader.error(messages::duplicate_field(keys[index])));
            seen[index] = true;
            Expected<void> result;
            // Each field has its own type, so visit picks the matching read_next call at run time.
            // The lambda cannot return from this function, hence the result carried out through a
            // captured variable.
            description.visit(index, [&](const auto& field) { result = read_next(reader, field.get(out)); });
            if (!result)
                return result;
        }
        std::optional<std::string_view> missing;
        std::size_t index = 0;
        // Runs after the closing brace, because keys may come in any order. Of several missing
        // required fields the first in declaration order is reported.
        description.for_each([&](const auto& field) {
            if (!missing && !seen[index] && field.presence == Presence::Required)
                missing = field.key;
            // Must advance for every field, present or not, to stay in step with `seen`.
            ++index;
        });
        if (missing)
            return std::unexpected(reader.error(messages::missing_field(*missing)));
        return {};
    }

    // Presence plays no part in the array form: each field needs an element, and an absent
    // optional has to be given as null.
    if (token.kind == TokenKind::ArrayBegin) {
        std::size_t read = 0;
        Expected<void> result;
        std::apply(
            [&](const auto&... field) {
                auto step = [&](const auto& each) {
                    auto more = reader.next_element();
                    if (!more) {
                        result = std::unexpected(std::move(more).error());
                        return false;
                    }
                    if (!*more) {
                        // `read` counts the fields filled so far: an array of two for a record of
                        // three reports length 2 against 3.
                        result = std::unexpected(
                            reader.error(messages::invalid_length_struct(read, description.name, count)));
                        return false;
                    }
                    result = read_next(reader, each.get(out));
                    ++read;
                    // Returning false stops the && fold below, so no later field is read after a
                    // failure.
                    return result.has_value();
                };
                (step(field) && ...);
            },
            description.fields);
        if (!result)
            return result;
        return reader.end_fixed_array();
    }

    return invalid_type(reader, token, fmt_struct_name(description.name));
}

} // namespace detail

// A generic value, as the reader finds it (repeated keys: the last wins).
template <class S>
Expected<void> read_generic(S& reader, const Token& token, nlohmann::json& out) {
    // Numbers keep the kind the reader gave them, so 1 stays an integer and 1.0 a float.
    switch (token.kind) {
    case TokenKind::Null:
        out = nullptr;
        return {};
    case TokenKind::Bool:
        out = token.boolean;
        return {};
    case TokenKind::Signed:
        out = token.signed_value;
        return {};
    case TokenKind::Unsigned:
        out = token.unsigned_value;
        return {};
    case TokenKind::Float:
        out = token.float_value;
        return {};
    case TokenKind::String:
        out = std::string(token.string);
        return {};
    case TokenKind::ArrayBegin:
        out = nlohmann::json::array();
        while (KW_TRY(reader.next_element())) {
            Token element = KW_TRY(reader.next_value());
            // emplace_back returns the new null element, which the recursive call fills in place.
            // With TextReader the recursion is bounded by its depth limit.
            KW_TRY(read_generic(reader, element, out.emplace_back()));
        }
        return {};
    case TokenKind::ObjectBegin:
        out = nlohmann::json::object();
        while (true) {
            auto key = KW_TRY(reader.next_key());
            if (!key)
                return {};
            // The key is copied before next_value, which would invalidate its view. A repeated key
            // finds the same slot and overwrites it: {"a":1,"a":2} gives 2.
            nlohmann::json& slot = out[std::string(*key)];
            Token member = KW_TRY(reader.next_value());
            KW_TRY(read_generic(reader, member, slot));
        }
    }
    return {};
}

// The order of the branches matters: bool is itself an integral type, so it has to be tested
// before the integer branch.
template <class S, class T>
Expected<void> read_value(S& reader, const Token& token, T& out) {
    if constexpr (std::is_same_v<T, std::string>) {
        if (token.kind != TokenKind::String)
            return detail::invalid_type(reader, token, "a string");
        out.assign(token.string);
        return {};
    } else if constexpr (std::is_same_v<T, bool>) {
        if (token.kind != TokenKind::Bool)
            return detail::invalid_type(reader, token, "a boolean");
        out = token.boolean;
        return {};
    } else if constexpr (std::is_integral_v<T>) {
        return detail::read_integer(reader, token, out);
    } else if constexpr (std::is_floating_point_v<T>) {
        return detail::read_float(reader, token, out);
    } else if constexpr (is_optional_v<T>) {
        if (token.kind == TokenKind::Null) {
            out.reset();
            return {};
        }
        // The token is already consumed, so it is passed on rather than read again. The optional
        // is engaged before its value is read and stays so if that read fails.
        return read_value(reader, token, out.emplace());
    } else if constexpr (detail::is_vector<T>::value) {
        if (token.kind != TokenKind::ArrayBegin)
            return detail::invalid_type(reader, token, "a sequence");
        // Earlier elements are dropped, so the result holds the input's elements and nothing from
        // before.
        out.clear();
        while (KW_TRY(reader.next_element()))
            KW_TRY(read_next(reader, out.emplace_back()));
        return {};
    } else if constexpr (detail::is_text_map<T>::value) {
        // An object of values of one kind; of a repeated key the last counts.
        if (token.kind != TokenKind::ObjectBegin)
            return detail::invalid_type(reader, token, "a map");
        out.clear();
        while (true) {
            auto key = KW_TRY(reader.next_key());
            if (!key)
                return {};
            KW_TRY(read_next(reader, out[std::string(*key)]));
        }
    } else if constexpr (Enumeration<T>) {
        std::size_t index = KW_TRY(reader.read_variant(token, ids_of<T>()));
        // The index in the id list is taken as the enumerator's value, so ids must be listed in
        // value order from 0: the second id gives the enumerator with value 1.
        out = static_cast<T>(index);
        return {};
    } else if constexpr (Record<T>) {
        return detail::read_record(reader, token, out);
    } else if constexpr (std::is_same_v<T, nlohmann::json>) {
        return read_generic(reader, token, out);
    } else {
        // The condition depends on T, so it fails only when this branch is instantiated for an
        // unsupported type.
        static_assert(sizeof(T) == 0, "no JSON reading for this type");
    }
}

// Reads one whole JSON text as T: only whitespace may follow the value.
template <class T>
Expected<T> from_text(std::string_view text) {
    TextReader reader(text);
    T out{};
    KW_TRY(read_next(reader, out));
    // Without this call, text such as `1 2` would be accepted as 1.
    KW_TRY(reader.finish());
    return out;
}

// Reads a parsed value as T. Bytes (std::vector<std::uint8_t>) are read from
// an array of numbers 0 to 255, or taken whole from a binary value (what
// the page's bridge makes of a Uint8Array).
template <class T>
Expected<T> from_value(const nlohmann::json& value) {
    // Looks at the top-level value only; a byte vector inside a record goes through read_value and
    // needs an array.
    if constexpr (std::is_same_v<T, std::vector<std::uint8_t>>)
        if (value.is_binary())
            return std::vector<std::uint8_t>(value.get_binary().begin(), value.get_binary().end());
    // The reader keeps a pointer to `value` rather than a copy. No finish call is needed, as
    // nothing can follow a single parsed value.
    ValueReader reader(value);
    T out{};
    KW_TRY(read_next(reader, out));
    return out;
}

} // namespace base::json
