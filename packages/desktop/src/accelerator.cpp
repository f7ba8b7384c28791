/*
 * Parses shortcut text such as "Ctrl+Shift+KeyA" into a set of modifier bits and one X keysym.
 * parse_accelerator() first cuts the text at its plus signs, then trims each part and tries it as
 * a modifier before trying it as a key. Keysym 0 means "no key" all the way through: keysym()
 * returns it for an unknown name, and the parser uses it to tell whether a key has been seen.
 */
#include "desktop/accelerator.hpp"

#include "base/text.hpp"

#include <array>
#include <fmt/format.h>
#include <gdk/gdk.h>
#include <optional>
#include <vector>

namespace desktop {

namespace {

// The text must be lower case, since keysym() compares it with the lowered part.
struct Name {
    std::string_view text;
    unsigned keysym;
};

// Key names that are not X keysym names, among them the page's key codes
// of the keys it may take system-wide on their own; everything else goes to
// GDK.
constexpr std::array<Name, 43> key_names{{
    {"space", GDK_KEY_space},
    {"enter", GDK_KEY_Return},
    {"return", GDK_KEY_Return},
    {"tab", GDK_KEY_Tab},
    {"backspace", GDK_KEY_BackSpace},
    {"esc", GDK_KEY_Escape},
    {"escape", GDK_KEY_Escape},
    {"delete", GDK_KEY_Delete},
    {"insert", GDK_KEY_Insert},
    {"up", GDK_KEY_Up},
    {"down", GDK_KEY_Down},
    {"left", GDK_KEY_Left},
    {"right", GDK_KEY_Right},
    {"pageup", GDK_KEY_Page_Up},
    {"pagedown", GDK_KEY_Page_Down},
    {"home", GDK_KEY_Home},
    {"end", GDK_KEY_End},
    {"plus", GDK_KEY_plus},
    {"minus", GDK_KEY_minus},
    {"comma", GDK_KEY_comma},
    {"period", GDK_KEY_period},
    {"backquote", GDK_KEY_grave},
    {"capslock", GDK_KEY_Caps_Lock},
    {"scrolllock", GDK_KEY_Scroll_Lock},
    {"numlock", GDK_KEY_Num_Lock},
    {"printscreen", GDK_KEY_Print},
    {"pause", GDK_KEY_Pause},
    {"numpad0", GDK_KEY_KP_0},
    {"numpad1", GDK_KEY_KP_1},
    {"numpad2", GDK_KEY_KP_2},
    {"numpad3", GDK_KEY_KP_3},
    {"numpad4", GDK_KEY_KP_4},
    {"numpad5", GDK_KEY_KP_5},
    {"numpad6", GDK_KEY_KP_6},
    {"numpad7", GDK_KEY_KP_7},
    {"numpad8", GDK_KEY_KP_8},
    {"numpad9", GDK_KEY_KP_9},
    {"numpadadd", GDK_KEY_KP_Add},
    {"numpadsubtract", GDK_KEY_KP_Subtract},
    {"numpadmultiply", GDK_KEY_KP_Multiply},
    {"numpaddivide", GDK_KEY_KP_Divide},
    {"numpaddecimal", GDK_KEY_KP_Decimal},
    {"numpadenter", GDK_KEY_KP_Enter},
}};

// Expects lower-case input. The "command or control" spellings give Control, while "cmd" alone
// gives Super; nullopt sends the part on to keysym().
std::optional<std::uint8_t> modifier(std::string_view lower) {
    if (lower == "shift")
        return Shift;
    if (lower == "control" || lower == "ctrl" || lower == "commandorcontrol" || lower == "cmdorctrl" ||
        lower == "cmdorcontrol" || lower == "commandorctrl")
        return Control;
    if (lower == "alt" || lower == "option" || lower == "altgr")
        return Alt;
    if (lower == "super" || lower == "meta" || lower == "cmd" || lower == "command")
        return Super;
    return std::nullopt;
}

// Goes from the fixed table to single characters, "KeyA" and "Digit1" forms, function keys and
// last GDK's own names. The result is 0 when nothing matches.
unsigned keysym(std::string_view part) {
    std::string lower = base::text::ascii_lower(part);
    for (const auto& name : key_names)
        if (name.text == lower)
            return name.keysym;
    if (part.size() == 1) {
        // The keysym of an ASCII letter or digit equals its character code, so "A" and "a" both
        // give 0x61; Shift has to be named as a modifier.
        char c = lower[0];
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            return static_cast<unsigned>(c);
    }
    // One character is left after the prefix, so the recursion goes one level deep.
    if (lower.size() > 3 && lower.starts_with("key") && lower.size() == 4)
        return keysym(part.substr(3)); // "KeyA"
    if (lower.size() > 5 && lower.starts_with("digit") && lower.size() == 6)
        return keysym(part.substr(5)); // "Digit1"
    if (lower.size() >= 2 && lower[0] == 'f') {
        int number = 0;
        for (char c : lower.substr(1)) {
            if (c < '0' || c > '9')
                return 0;
            number = number * 10 + (c - '0');
        }
        // F1 to F24 have consecutive keysyms: "F5" gives GDK_KEY_F1 + 4, while "F0" and "F25" give
        // 0.
        if (number >= 1 && number <= 24)
            return GDK_KEY_F1 + static_cast<unsigned>(number - 1);
        return 0;
    }
    // GDK gets the spelling as written, because keysym names are case-sensitive, and a copy,
    // because it needs a terminated string.
    unsigned value = gdk_keyval_from_name(std::string(part).c_str());
    return value == GDK_KEY_VoidSymbol ? 0 : value;
}

} // namespace

// Parts may come in any order, so "A+Ctrl" equals "Ctrl+A", and a repeated modifier changes
// nothing. Exactly one key is required.
std::expected<Accelerator, std::string> parse_accelerator(std::string_view text) {
    Accelerator accelerator;
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // The bound includes text.size() so that a trailing plus still yields a last, empty part:
    // "Ctrl+" gives "Ctrl" and "", which is refused below. Empty text likewise gives one empty
    // part.
    while (start <= text.size()) {
        auto plus = text.find('+', start);
        std::string_view part = text.substr(start, plus == std::string_view::npos ? text.npos : plus - start);
        // "Ctrl++" names the plus key.
        if (part.empty() && plus != std::string_view::npos && plus + 1 == text.size()) {
            parts.push_back("plus");
            break;
        }
        parts.push_back(part);
        if (plus == std::string_view::npos)
            break;
        start = plus + 1;
    }
    for (std::string_view part : parts) {
        while (!part.empty() && part.front() == ' ')
            part.remove_prefix(1);
        while (!part.empty() && part.back() == ' ')
            part.remove_suffix(1);
        if (part.empty())
            return std::unexpected(fmt::format("invalid shortcut {}: empty part", base::text::quoted(text)));
        if (auto bit = modifier(base::text::ascii_lower(part))) {
            accelerator.modifiers |= *bit;
            continue;
        }
        // Any second key is refused, even the same one again.
        if (accelerator.key != 0)
            return std::unexpected(
                fmt::format("invalid shortcut {}: more than one key", base::text::quoted(text)));
        accelerator.key = keysym(part);
        if (accelerator.key == 0)
            return std::unexpected(fmt::format("invalid shortcut {}: unknown key {}",
                                               base::text::quoted(text), base::text::quoted(part)));
    }
    if (accelerator.key == 0)
        return std::unexpected(fmt::format("invalid shortcut {}: no key", base::text::quoted(text)));
    return accelerator;
}

} // namespace desktop
