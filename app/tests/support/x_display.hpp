#pragma once
// Test support: a private X display (Xvfb) with a window manager (openbox),
// and the few window-manager requests the window tests make.

#include "screen_image.hpp"
#include "test_support/child_process.hpp"
#include "test_support/xvfb_server.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kerbwise::testing {

// A point on the screen, in the root window's pixels.
struct ScreenPoint {
    int x = 0;
    int y = 0;
    bool operator==(const ScreenPoint&) const = default;
};

class XDisplay {
  public:
    // Starts Xvfb, waits until it names its display, then starts openbox and
    // waits until it manages the screen.
    explicit XDisplay(const std::filesystem::path& folder);
    ~XDisplay();

    bool ready() const { return m_display != nullptr; }
    const std::string& name() const { return m_server.name(); }

    // The property as xprop prints it (empty when absent).
    std::string property_text(unsigned long window, const std::string& property) const;
    std::string map_state(unsigned long window) const;
    unsigned long active_window() const;
    // Where the window's own area (inside the manager's frame) begins on the
    // screen, as xwininfo tells it; none when the window is not known.
    std::optional<ScreenPoint> window_origin(unsigned long window) const;
    // What the screen shows of the window's own area (see ScreenImage); none
    // when the window is not known or not shown.
    std::optional<ScreenImage> window_image(unsigned long window) const;
    // Asks the window manager to close the window, as its close button does.
    void request_close(unsigned long window) const;
    // From now on, collects the areas the program draws anew in the window,
    // as the X server's damage extension reports them; false when the
    // server has no such extension.
    bool watch_damage(unsigned long window);
    // The areas drawn since the watch began or since the last call, in the
    // window's pixels.
    std::vector<PixelBox> take_damage();

  private:
    test_support::XvfbServer m_server;
    std::optional<test_support::ChildProcess> m_manager;
    void* m_display = nullptr;
    int m_damage_event_base = -1;
};

} // namespace kerbwise::testing
