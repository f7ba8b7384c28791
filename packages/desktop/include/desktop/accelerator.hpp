#pragma once
// Keyboard accelerators as the pages write them: modifiers and one key joined
// by "+" ("CommandOrControl+Shift+Space", "Alt+F9"), in any order.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace desktop {

enum Modifier : std::uint8_t { Shift = 1, Control = 2, Alt = 4, Super = 8 };

struct Accelerator {
    std::uint8_t modifiers = 0;
    unsigned key = 0; // an X keysym

    bool operator==(const Accelerator&) const = default;
};

std::expected<Accelerator, std::string> parse_accelerator(std::string_view text);

} // namespace desktop
