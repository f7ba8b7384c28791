#pragma once
// Opening an address in the user's default program (browser, mail client,
// dialer), without a shell: xdg-open is started with the address as its one
// argument. Only web, mail and telephone addresses are opened, since page
// content (model-written links among it) reaches this.

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace desktop {

// "^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+"
bool may_open_externally(std::string_view address);

using OpenResult = std::expected<void, std::string>;

// How long the opener is waited for. One still running then has handed the
// address over: the browser it started may keep it in the foreground for as
// long as the browser runs.
inline constexpr std::chrono::milliseconds opener_wait{5000};

// Starts the opener and calls `done` once, on the window thread (at once
// when the address is refused or the opener cannot be started): with the
// failure when the opener ends with one within `wait`, else with success.
void open_with_system(std::string_view address, std::move_only_function<void(OpenResult)> done,
                      std::chrono::milliseconds wait = opener_wait);

} // namespace desktop
