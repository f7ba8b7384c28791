#include "x_display.hpp"

#include "test_support/eventually.hpp"

#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

namespace kerbwise::testing {

using test_support::ChildProcess;
using test_support::eventually;
using test_support::run_and_read;

namespace {
Display* x(void* display) {
    return static_cast<Display*>(display);
}
} // namespace

XDisplay::XDisplay(const std::filesystem::path& folder) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0)
        return;
    test_support::Environment env = test_support::current_environment();
    if (auto server = ChildProcess::start({"Xvfb", "-displayfd", std::to_string(pipe_fds[1]), "-screen", "0",
                                           "1280x1024x24", "-nolisten", "tcp", "-noreset"},
                                          {.environment = env, .log_file = folder / "xvfb.log"}))
        m_server.emplace(std::move(*server));
    ::close(pipe_fds[1]);
    std::string number;
    pollfd wait{pipe_fds[0], POLLIN, 0};
    while (::poll(&wait, 1, 20000) == 1) {
        char c;
        if (::read(pipe_fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    ::close(pipe_fds[0]);
    if (number.empty())
        return;
    m_name = ":" + number;
    m_display = XOpenDisplay(m_name.c_str());
    if (!m_display)
        return;
    env["DISPLAY"] = m_name;
    if (auto manager =
            ChildProcess::start({"openbox"}, {.environment = env, .log_file = folder / "openbox.log"}))
        m_manager.emplace(std::move(*manager));
    eventually(
        [&] { return !property_text(DefaultRootWindow(x(m_display)), "_NET_SUPPORTING_WM_CHECK").empty(); });
}

XDisplay::~XDisplay() {
    m_manager.reset();
    if (m_display)
        XCloseDisplay(x(m_display));
    m_server.reset();
}

std::string XDisplay::property_text(unsigned long window, const std::string& property) const {
    std::string out = run_and_read("DISPLAY=" + m_name + " xprop -id " + std::to_string(window) + " " +
                                   property + " 2>/dev/null");
    return out.find("not found") != std::string::npos || out.find("no such atom") != std::string::npos ? ""
                                                                                                       : out;
}

std::string XDisplay::map_state(unsigned long window) const {
    std::string out = run_and_read("DISPLAY=" + m_name + " xwininfo -id " + std::to_string(window) + " 2>&1");
    auto at = out.find("Map State: ");
    return at == std::string::npos ? "" : out.substr(at + 11, out.find('\n', at) - at - 11);
}

std::optional<ScreenPoint> XDisplay::window_origin(unsigned long window) const {
    std::string out = run_and_read("DISPLAY=" + m_name + " xwininfo -id " + std::to_string(window) + " 2>&1");
    auto number_after = [&](std::string_view label) -> std::optional<int> {
        auto at = out.find(label);
        if (at == std::string::npos)
            return std::nullopt;
        return std::stoi(out.substr(at + label.size()));
    };
    auto x = number_after("Absolute upper-left X:");
    auto y = number_after("Absolute upper-left Y:");
    if (!x || !y)
        return std::nullopt;
    return ScreenPoint{*x, *y};
}

unsigned long XDisplay::active_window() const {
    std::string out = run_and_read("DISPLAY=" + m_name + " xprop -root _NET_ACTIVE_WINDOW");
    auto hash = out.find("# ");
    if (hash == std::string::npos)
        return 0;
    try {
        return std::stoul(out.substr(hash + 2), nullptr, 16);
    } catch (...) {
        return 0;
    }
}

void XDisplay::request_close(unsigned long window) const {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(x(m_display), "_NET_CLOSE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2; // a pager or tool, on the user's behalf
    XSendEvent(x(m_display), DefaultRootWindow(x(m_display)), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(x(m_display));
}

} // namespace kerbwise::testing
