#pragma once
// Opening an address in the user's default program (browser, mail client,
// dialer), without a shell: xdg-open is started with the address as its one
// argument. Only web, mail and telephone addresses are opened, since page
// content (model-written links among it) reaches this.

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace desktop {

// "^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+"
bool may_open_externally(std::string_view address);

std::expected<void, std::string> open_with_system(std::string_view address);

} // namespace desktop
