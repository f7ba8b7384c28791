/*
 * Runs a virtual X server with a window manager on it and lets a test look at and act on the
 * windows there. Questions about properties, map state and position go through xprop and xwininfo,
 * whose printed text is searched; pixels, close requests and damage go over the object's own Xlib
 * connection. That connection is opened in the constructor and must exist before the Xlib methods
 * are used. watch_damage() has to come before take_damage() for any areas to be reported.
 */
#include "x_display.hpp"

#include "test_support/eventually.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xdamage.h>
#include <bit>

namespace kerbwise::testing {

using test_support::ChildProcess;
using test_support::eventually;
using test_support::run_and_read;

namespace {
Display* x(void* display) {
    return static_cast<Display*>(display);
}
} // namespace

XDisplay::XDisplay(const std::filesystem::path& folder) : m_server(folder / "xvfb.log") {
    if (!m_server.ready())
        return;
    m_display = XOpenDisplay(name().c_str());
    if (!m_display)
        return;
    test_support::Environment env = test_support::current_environment();
    env["DISPLAY"] = name();
    if (auto manager =
            ChildProcess::start({"openbox"}, {.environment = env, .log_file = folder / "openbox.log"}))
        m_manager.emplace(std::move(*manager));
    // A window manager announces itself with this property on the root window; waiting for it
    // keeps a test's first windows from appearing before they are managed.
    eventually(
        [&] { return !property_text(DefaultRootWindow(x(m_display)), "_NET_SUPPORTING_WM_CHECK").empty(); });
}

XDisplay::~XDisplay() {
    // The manager is a client of the server, so it ends first; m_server, as a member, goes only
    // after this body.
    m_manager.reset();
    if (m_display)
        XCloseDisplay(x(m_display));
}

std::string XDisplay::property_text(unsigned long window, const std::string& property) const {
    std::string out = run_and_read("DISPLAY=" + name() + " xprop -id " + std::to_string(window) + " " +
                                   property + " 2>/dev/null");
    // xprop reports a property the window lacks and a name the server has never seen in different
    // words; both become empty.
    return out.find("not found") != std::string::npos || out.find("no such atom") != std::string::npos ? ""
                                                                                                       : out;
}

std::string XDisplay::map_state(unsigned long window) const {
    std::string out = run_and_read("DISPLAY=" + name() + " xwininfo -id " + std::to_string(window) + " 2>&1");
    auto at = out.find("Map State: ");
    // 11 is the length of "Map State: ", so the line "Map State: IsViewable" gives "IsViewable".
    return at == std::string::npos ? "" : out.substr(at + 11, out.find('\n', at) - at - 11);
}

std::optional<ScreenPoint> XDisplay::window_origin(unsigned long window) const {
    std::string out = run_and_read("DISPLAY=" + name() + " xwininfo -id " + std::to_string(window) + " 2>&1");
    auto number_after = [&](std::string_view label) -> std::optional<int> {
        auto at = out.find(label);
        if (at == std::string::npos)
            return std::nullopt;
        // stoi skips the spaces after the label and stops at the line's end; it takes a minus
        // sign, as for a window partly off the left edge.
        return std::stoi(out.substr(at + label.size()));
    };
    auto x = number_after("Absolute upper-left X:");
    auto y = number_after("Absolute upper-left Y:");
    if (!x || !y)
        return std::nullopt;
    return ScreenPoint{*x, *y};
}

unsigned long XDisplay::active_window() const {
    std::string out = run_and_read("DISPLAY=" + name() + " xprop -root _NET_ACTIVE_WINDOW");
    auto hash = out.find("# ");
    if (hash == std::string::npos)
        return 0;
    try {
        // Base 16 accepts the "0x" prefix: "window id # 0x1400003" gives 0x1400003. Text that is
        // no number throws and counts as no active window.
        return std::stoul(out.substr(hash + 2), nullptr, 16);
    } catch (...) {
        return 0;
    }
}

std::optional<ScreenImage> XDisplay::window_image(unsigned long window) const {
    XWindowAttributes attributes{};
    // XGetImage on a window that is not viewable raises an X error, and Xlib's default handler
    // ends the process, so the state is checked first.
    if (!window || !XGetWindowAttributes(x(m_display), window, &attributes) ||
        attributes.map_state != IsViewable)
        return std::nullopt;
    XImage* image =
        XGetImage(x(m_display), window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image)
        return std::nullopt;
    auto channel = [](unsigned long pixel, unsigned long mask) {
        // Moves the channel down to bit 0: with mask 0xff00, pixel 0x123456 gives 0x3400 >> 8 =
        // 0x34. This relies on channels of 8 bits and a mask that is not zero.
        return static_cast<std::uint8_t>((pixel & mask) >> std::countr_zero(mask));
    };
    ScreenImage out{attributes.width, attributes.height, {}};
    out.rgb.reserve(static_cast<std::size_t>(out.width) * out.height * 3);
    for (int row = 0; row < out.height; ++row)
        for (int column = 0; column < out.width; ++column) {
            unsigned long pixel = XGetPixel(image, column, row);
            for (unsigned long mask : {image->red_mask, image->green_mask, image->blue_mask})
                out.rgb.push_back(channel(pixel, mask));
        }
    XDestroyImage(image);
    return out;
}

void XDisplay::request_close(unsigned long window) const {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    // The request goes to the root window, where the window manager picks it up under the two
    // substructure masks; the program is then asked to close as if by a user.
    event.xclient.message_type = XInternAtom(x(m_display), "_NET_CLOSE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2; // a pager or tool, on the user's behalf
    XSendEvent(x(m_display), DefaultRootWindow(x(m_display)), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    // Nothing here waits for a reply, so without the flush the event could stay in Xlib's output
    // buffer.
    XFlush(x(m_display));
}

bool XDisplay::watch_damage(unsigned long window) {
    int error_base = 0;
    // The server assigns extension event numbers at run time; the base kept here is how
    // take_damage() recognises its events.
    if (!XDamageQueryExtension(x(m_display), &m_damage_event_base, &error_base))
        return false;
    // Raw rectangles: one event for each area drawn, however often.
    XDamageCreate(x(m_display), window, XDamageReportRawRectangles);
    // A new damage object first reports the whole window, drawn or not.
    take_damage();
    return true;
}

std::vector<PixelBox> XDisplay::take_damage() {
    std::vector<PixelBox> areas;
    // The round trip brings in every event the server has already sent; False keeps them queued
    // for the loop below.
    XSync(x(m_display), False);
    while (XPending(x(m_display))) {
        XEvent event;
        XNextEvent(x(m_display), &event);
        // Events of other kinds are taken off the queue and dropped.
        if (m_damage_event_base < 0 || event.type != m_damage_event_base + XDamageNotify)
            continue;
        const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
        // Position and size become exclusive edges: x 10 with width 5 gives left 10 and right 15,
        // covering columns 10 to 14.
        areas.push_back({notify.area.x, notify.area.y, notify.area.x + notify.area.width,
                         notify.area.y + notify.area.height});
    }
    return areas;
}

} // namespace kerbwise::testing
