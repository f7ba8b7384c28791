#pragma once
// Records list their fields once: JSON key, member and presence (and, for
// records stored in rows, the column). Reading from text or parsed values,
// writing, and row mapping all work from that one list.
//
//   struct Lap { std::string id; std::int32_t number; std::optional<double> time; };
//   constexpr auto record_description(std::type_identity<Lap>) {
//       return base::json::record<Lap>("Lap", base::json::field<&Lap::id>("id"),
//                                      base::json::field<&Lap::number>("number"),
//                                      base::json::field<&Lap::time>("time"));
//   }
//
// Enumerations with a JSON form list their ids, indexed by the enumerator's value:
//   constexpr std::span<const std::string_view> enum_ids(std::type_identity<Colour>);

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace base::json {

enum class Presence {
    Required,          // must be given; absent gives "missing field"
    Optional,          // std::optional members: absent or null reads as absent
    DefaultWhenAbsent, // absent reads as the member's default; null is refused
};

template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
template <class T>
inline constexpr bool is_optional_v = is_optional<T>::value;

template <class M>
struct member_pointer_traits;
template <class C, class T>
struct member_pointer_traits<T C::*> {
    using owner = C;
    using type = T;
};

template <auto Member>
struct Field {
    using owner = typename member_pointer_traits<decltype(Member)>::owner;
    using type = typename member_pointer_traits<decltype(Member)>::type;
    static constexpr auto member = Member;

    std::string_view key;
    Presence presence;
    std::string_view column_name = {};
    bool omitted_when_absent = false;

    // The column that stores this field in a table row.
    constexpr Field column(std::string_view name) const {
        Field copy = *this;
        copy.column_name = name;
        return copy;
    }

    // Written only when it holds a value (for wire forms that leave a key out
    // instead of sending null); read as any optional field.
    constexpr Field omit_when_absent() const {
        static_assert(is_optional_v<type>, "only an optional field can be left out");
        Field copy = *this;
        copy.omitted_when_absent = true;
        return copy;
    }

    static type& get(owner& record) { return record.*Member; }
    static const type& get(const owner& record) { return record.*Member; }
};

template <auto Member>
constexpr Field<Member> field(std::string_view key) {
    using T = typename Field<Member>::type;
    return Field<Member>{key, is_optional_v<T> ? Presence::Optional : Presence::Required};
}

template <auto Member>
constexpr Field<Member> field(std::string_view key, Presence presence) {
    return Field<Member>{key, presence};
}

template <class T, class... Fields>
struct RecordDescription {
    using record_type = T;
    static constexpr std::size_t field_count = sizeof...(Fields);
    std::string_view name;
    std::tuple<Fields...> fields;

    // Calls f(field) for each field in declaration order.
    template <class F>
    constexpr void for_each(F&& f) const {
        std::apply([&](const auto&... each) { (f(each), ...); }, fields);
    }

    // Calls f(field) for the field at `index`; false when there is none.
    template <class F>
    constexpr bool visit(std::size_t index, F&& f) const {
        return visit_at(index, f, std::make_index_sequence<sizeof...(Fields)>{});
    }

    constexpr std::array<std::string_view, sizeof...(Fields)> keys() const {
        return std::apply(
            [](const auto&... each) { return std::array<std::string_view, sizeof...(Fields)>{each.key...}; },
            fields);
    }

  private:
    template <class F, std::size_t... I>
    constexpr bool visit_at(std::size_t index, F& f, std::index_sequence<I...>) const {
        return ((index == I ? (f(std::get<I>(fields)), true) : false) || ...);
    }
};

template <class T, class... Fields>
constexpr RecordDescription<T, Fields...> record(std::string_view name, Fields... fields) {
    static_assert((std::is_same_v<typename Fields::owner, T> && ...),
                  "every field must belong to the record");
    return RecordDescription<T, Fields...>{name, std::tuple<Fields...>{fields...}};
}

template <class T>
concept Record = requires { record_description(std::type_identity<T>{}); };

template <class T>
concept Enumeration = std::is_enum_v<T> && requires {
    { enum_ids(std::type_identity<T>{}) } -> std::convertible_to<std::span<const std::string_view>>;
};

template <Record T>
constexpr auto description_of() {
    return record_description(std::type_identity<T>{});
}

template <Enumeration E>
constexpr std::span<const std::string_view> ids_of() {
    return enum_ids(std::type_identity<E>{});
}

// The JSON id of an enumerator.
template <Enumeration E>
constexpr std::string_view id_of(E value) {
    return ids_of<E>()[static_cast<std::size_t>(value)];
}

} // namespace base::json
