#pragma once
// std::expected helpers. g++ 12 ships std::expected without its monadic
// members, so propagation goes through KW_TRY and the few functions below.

#include <expected>
#include <type_traits>
#include <utility>

namespace base {

namespace detail {
template <class T, class E>
T take_value(std::expected<T, E>&& result) {
    if constexpr (!std::is_void_v<T>)
        return std::move(*result);
}
} // namespace detail

// Applies f to the value, or passes the error on.
template <class T, class E, class F>
auto transform(std::expected<T, E>&& result, F&& f) -> std::expected<std::invoke_result_t<F, T&&>, E> {
    if (!result)
        return std::unexpected(std::move(result).error());
    return std::forward<F>(f)(std::move(*result));
}

// Maps the error, keeps the value.
template <class T, class E, class F>
auto map_error(std::expected<T, E>&& result, F&& f) -> std::expected<T, std::invoke_result_t<F, E&&>> {
    if (!result)
        return std::unexpected(std::forward<F>(f)(std::move(result).error()));
    if constexpr (std::is_void_v<T>)
        return {};
    else
        return std::move(*result);
}

} // namespace base

// Evaluates an expression giving std::expected; on error returns the error
// from the enclosing function (converted to its error type), otherwise the
// whole expression yields the value.
#define KW_TRY(...)                                                                                          \
    ({                                                                                                       \
        auto kw_try_result_ = (__VA_ARGS__);                                                                 \
        if (!kw_try_result_)                                                                                 \
            return std::unexpected(std::move(kw_try_result_).error());                                       \
        ::base::detail::take_value(std::move(kw_try_result_));                                               \
    })
