#pragma once
// Test support: the user's pointer and keyboard on a private X display, as
// xdotool drives them (XTEST, so the events reach the windows as real input
// does, through the window manager's grabs).

#include "x_display.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kerbwise::testing {

enum class MouseButton { Primary = 1, Middle = 2, Secondary = 3 };

struct Offset {
    int dx = 0;
    int dy = 0;
};

class XInput {
  public:
    explicit XInput(const XDisplay& display);

    // Where the pointer is.
    std::optional<ScreenPoint> pointer() const;

    // Each answers whether xdotool did it.
    bool move_to(ScreenPoint point);
    bool press(MouseButton button = MouseButton::Primary);
    bool release(MouseButton button = MouseButton::Primary);
    bool click(ScreenPoint point, MouseButton button = MouseButton::Primary);
    // Presses at `from`, then (once `pressed` holds, when given: for example
    // until the application has reacted to the press) moves the pointer by
    // the offset in small steps and releases the button there.
    bool drag_by(ScreenPoint from, Offset offset, const std::function<bool()>& pressed = {});

    // Keys by their X names ("ctrl+shift+k", "space", "Return", "a").
    bool key_down(const std::string& keys);
    bool key_up(const std::string& keys);
    bool key_tap(const std::string& keys);
    // Types the text into the focused window, character by character.
    bool type(const std::string& text);

  private:
    bool xdotool(std::vector<std::string> arguments) const;

    test_support::Environment m_env;
};

} // namespace kerbwise::testing
