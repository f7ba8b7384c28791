/*
 * Turns the JSON text of a request into a DaemonRequest and renders a request as readable text.
 * parse_request looks at the first token and hands an object to read_object_form and an array to
 * read_array_form. Both look up the kind's index in kind_names, then let read_payload run the
 * reader stored under that index. The tables are built from the variant's alternatives, so an
 * index means the same kind in each of them. One TextReader moves forward through the text; only a
 * payload that stands before its type is read a second time, by a second reader.
 */
#include "activity_store/ipc/daemon_request.hpp"

#include "base/expected.hpp"
#include "base/json/read.hpp"
#include "base/json/text_reader.hpp"
#include "base/json/write.hpp"
#include "base/text.hpp"

#include <array>
#include <fmt/format.h>
#include <optional>
#include <utility>
#include <vector>

namespace activity_store::ipc {
namespace {

using base::json::Expected;
using base::json::TextReader;
using base::json::Token;
using base::json::TokenKind;
namespace messages = base::json::messages;

constexpr std::string_view envelope_name = "adjacently tagged enum DaemonRequest";

template <class T>
constexpr auto description = base::json::description_of<T>();

// A kind has a payload when its description lists at least one field. This one test decides both
// what read_payload_of accepts and whether the object form may leave out the "payload" key.
template <class T>
constexpr bool has_payload = description<T>.field_count > 0;

template <class Variant>
struct KindNames;
// The specialization unpacks the variant, so names[i] belongs to the alternative whose index is i.
template <class... Kinds>
struct KindNames<std::variant<Kinds...>> {
    static constexpr std::array<std::string_view, sizeof...(Kinds)> names{description<Kinds>.name...};
};
constexpr auto kind_names = KindNames<DaemonRequest>::names;

std::unexpected<base::json::JsonError> refuse(const TextReader& reader, std::string message) {
    return std::unexpected(reader.error(std::move(message)));
}

// The payload of one kind: null for a kind without payload; for the others
// an object holding the kind's field (other keys skipped).
template <class Kind>
Expected<DaemonRequest> read_payload_of(TextReader& reader, const Token& token) {
    constexpr auto& kind = description<Kind>;
    if constexpr (!has_payload<Kind>) {
        if (token.kind != TokenKind::Null)
            return refuse(reader,
                          messages::invalid_type(base::json::describe(token),
                                                 fmt::format("unit variant DaemonRequest::{}", kind.name)));
        return DaemonRequest(Kind{});
    } else {
        // Never read from array positions, unlike records.
        if (token.kind != TokenKind::ObjectBegin)
            return refuse(reader,
                          messages::invalid_type(base::json::describe(token),
                                                 fmt::format("struct variant DaemonRequest::{}", kind.name)));
        Kind out{};
        // The caller has already taken the opening brace from the reader, so it is passed along as
        // the token.
        KW_TRY(base::json::read_value(reader, token, out));
        return DaemonRequest(std::move(out));
    }
}

using PayloadReader = Expected<DaemonRequest> (*)(TextReader&, const Token&);

template <class Variant>
struct PayloadReaders;
template <class... Kinds>
struct PayloadReaders<std::variant<Kinds...>> {
    // One instantiation per alternative, in the variant's order, lets an index known only at run
    // time select a typed reader.
    static constexpr std::array<PayloadReader, sizeof...(Kinds)> readers{&read_payload_of<Kinds>...};
};

// The table is indexed without a range check, so kind must be an index that read_variant found in
// kind_names.
Expected<DaemonRequest> read_payload(TextReader& reader, std::size_t kind, const Token& token) {
    return PayloadReaders<DaemonRequest>::readers[kind](reader, token);
}

// Filled at compile time, so that the object form can ask about a kind it knows only as a run-time
// index.
constexpr std::array<bool, kind_names.size()> unit_kinds = [] {
    std::array<bool, kind_names.size()> units{};
    [&]<std::size_t... I>(std::index_sequence<I...>) {
        ((units[I] = !has_payload<std::variant_alternative_t<I, DaemonRequest>>), ...);
    }(std::make_index_sequence<kind_names.size()>{});
    return units;
}();

// Passes over a value that must be read later (a payload before its kind),
// without recursion but within the nesting limit, which applies to it.
Expected<void> pass_over_within_limit(TextReader& reader, const Token& first) {
    // One entry per container still open, innermost last. For {"a":[1]} it goes from [true] to
    // [true, false] at the inner bracket, back to [true] when that array ends, and to empty at the
    // closing brace, which ends the loop.
    std::vector<bool> open; // true for an object
    auto enter = [&](const Token& token) {
        if (token.kind == TokenKind::ArrayBegin || token.kind == TokenKind::ObjectBegin)
            open.push_back(token.kind == TokenKind::ObjectBegin);
    };
    // A scalar opens nothing, so the loop below does not run: its single token was the whole
    // value.
    enter(first);
    while (!open.empty()) {
        if (open.back()) {
            if (!KW_TRY(reader.next_key())) {
                open.pop_back();
                continue;
            }
        } else if (!KW_TRY(reader.next_element())) {
            open.pop_back();
            continue;
        }
        enter(KW_TRY(reader.next_value()));
    }
    return {};
}

// Starts just after the opening brace and accepts the two keys in either order. With the type
// first, the payload is read in the same pass; with the payload first, it is passed over and only
// its offset is kept. body must be the text that reader was built on, because that offset is
// applied to it.
Expected<DaemonRequest> read_object_form(std::string_view body, TextReader& reader) {
    std::optional<std::size_t> kind;
    std::optional<DaemonRequest> request;
    constexpr std::size_t nothing_held = std::string_view::npos;
    std::size_t held_payload = nothing_held; // where a payload read before the kind starts
    bool payload_seen = false;
    while (true) {
        auto key = KW_TRY(reader.next_key());
        if (!key)
            break;
        if (*key == "type") {
            if (kind)
                return refuse(reader, messages::duplicate_field("type"));
            Token token = KW_TRY(reader.next_value());
            kind = KW_TRY(reader.read_variant(token, kind_names));
        } else if (*key == "payload") {
            if (payload_seen)
                return refuse(reader, messages::duplicate_field("payload"));
            // Noted separately from request, which stays empty while a payload is held back; a
            // second payload would otherwise slip through in that order.
            payload_seen = true;
            // Whitespace is passed first, so that the offset taken next is that of the value
            // itself.
            reader.peek_non_whitespace();
            const std::size_t start = reader.offset();
            Token token = KW_TRY(reader.next_value());
            if (kind) {
                request = KW_TRY(read_payload(reader, *kind, token));
            } else {
                held_payload = start;
                KW_TRY(pass_over_within_limit(reader, token));
            }
        } else {
            KW_TRY(reader.skip_value());
        }
    }
    if (!kind)
        return refuse(reader, messages::missing_field("type"));
    if (held_payload != nothing_held) {
        // Read again, now that the kind is known, from the same text: the
        // same rules, messages and positions as in the other order.
        TextReader again(body, held_payload);
        // The first reader has gone on to the end of the object by now, so this one reads the
        // payload alone and is then dropped.
        Token token = KW_TRY(again.next_value());
        return read_payload(again, *kind, token);
    }
    if (request)
        return std::move(*request);
    // Reached only when no payload key was seen, which is an error for a kind that has fields.
    if (!unit_kinds[*kind])
        return refuse(reader, messages::missing_field("payload"));
    // A default Token is passed where an explicit null would be, so leaving the payload out goes
    // through the same reader as writing null.
    return read_payload(reader, *kind, Token{});
}

// Reads [name, payload] with the opening bracket already taken. Both elements are needed even for
// a kind without payload: the name alone is refused as length 1, whereas the object form accepts
// the type alone for such a kind.
Expected<DaemonRequest> read_array_form(TextReader& reader) {
    auto short_array = [&](std::size_t length) {
        return refuse(reader, fmt::format("invalid length {}, expected {}", length, envelope_name));
    };
    if (!KW_TRY(reader.next_element()))
        return short_array(0);
    Token name = KW_TRY(reader.next_value());
    // Tested before the name is looked up, so that a number or null is reported as a wrong type
    // and not as an unknown kind.
    if (name.kind != TokenKind::String)
        return refuse(reader, messages::invalid_type(base::json::describe(name), "variant identifier"));
    std::size_t kind = KW_TRY(reader.read_variant(name, kind_names));
    if (!KW_TRY(reader.next_element()))
        return short_array(1);
    Token payload = KW_TRY(reader.next_value());
    DaemonRequest request = KW_TRY(read_payload(reader, kind, payload));
    KW_TRY(reader.end_fixed_array());
    return request;
}

// bool is an integral type too, so its branch has to come before the integral one; otherwise true
// would appear as 1.
template <class T>
void append_debug(std::string& out, const T& value) {
    if constexpr (std::is_same_v<T, std::string>)
        out += base::text::quoted(value);
    else if constexpr (std::is_same_v<T, bool>)
        out += value ? "true" : "false";
    else if constexpr (std::is_integral_v<T>)
        out += std::to_string(value);
    else
        base::json::write_value(out, value); // records show as their JSON text
}

} // namespace

Expected<DaemonRequest> parse_request(std::string_view body) {
    TextReader reader(body);
    Token token = KW_TRY(reader.next_value());
    DaemonRequest request;
    if (token.kind == TokenKind::ObjectBegin)
        request = KW_TRY(read_object_form(body, reader));
    else if (token.kind == TokenKind::ArrayBegin)
        request = KW_TRY(read_array_form(reader));
    else
        return refuse(reader, messages::invalid_type(base::json::describe(token), envelope_name));
    // Runs on the first reader even when a second one read the payload, since the first is the one
    // that stands behind the whole value.
    KW_TRY(reader.finish());
    return request;
}

// Each field adds its own braces after the kind's name: a kind Foo with a field bar of 7 gives Foo
// { bar: 7 }, and a kind without fields gives just Foo.
std::string debug_text(const DaemonRequest& request) {
    return std::visit(
        [](const auto& kind) {
            using Kind = std::decay_t<decltype(kind)>;
            std::string out(description<Kind>.name);
            description<Kind>.for_each([&](const auto& field) {
                out += " { ";
                out += field.key;
                out += ": ";
                append_debug(out, field.get(kind));
                out += " }";
            });
            return out;
        },
        request);
}

} // namespace activity_store::ipc
