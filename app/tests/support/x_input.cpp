/*
 * Runs a separate xdotool process for each pointer or keyboard action and turns its exit status
 * into the answer. The constructor fixes the target display in an environment that the later calls
 * share. Clicks and drags are built from the single moves, presses and releases, and stop or carry
 * on according to their answers.
 */
#include "x_input.hpp"

#include "test_support/child_process.hpp"
#include "test_support/eventually.hpp"

#include <thread>

namespace kerbwise::testing {

using test_support::eventually;

namespace {

std::string button_number(MouseButton button) {
    return std::to_string(static_cast<int>(button));
}

} // namespace

XInput::XInput(const XDisplay& display) : m_env(test_support::current_environment()) {
    m_env["DISPLAY"] = display.name();
}

bool XInput::xdotool(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), "xdotool");
    auto run = test_support::ChildProcess::start(
        std::move(arguments), {.environment = m_env, .output = test_support::Output::inherited});
    // A process that fails to start counts as a failure, like a non-zero exit status.
    return run && run->wait_for_exit(test_support::busy_machine_budget) == 0;
}

std::optional<ScreenPoint> XInput::pointer() const {
    std::string out =
        test_support::run_and_read("DISPLAY=" + m_env.at("DISPLAY") + " xdotool getmouselocation --shell");
    auto number_after = [&](std::string_view label) -> std::optional<int> {
        auto at = out.find(label);
        if (at == std::string::npos)
            return std::nullopt;
        // stoi stops at the first non-digit, so "X=640" followed by a new line gives 640.
        return std::stoi(out.substr(at + label.size()));
    };
    auto x = number_after("X=");
    auto y = number_after("Y=");
    if (!x || !y)
        return std::nullopt;
    return ScreenPoint{*x, *y};
}

bool XInput::move_to(ScreenPoint point) {
    // "--sync" waits for the pointer to move, which it never does when it is there already.
    if (pointer() == point)
        return true;
    return xdotool({"mousemove", "--sync", std::to_string(point.x), std::to_string(point.y)});
}

bool XInput::press(MouseButton button) {
    return xdotool({"mousedown", button_number(button)});
}

bool XInput::release(MouseButton button) {
    return xdotool({"mouseup", button_number(button)});
}

bool XInput::click(ScreenPoint point, MouseButton button) {
    // A failed move presses nothing, so no click lands elsewhere.
    return move_to(point) && press(button) && release(button);
}

bool XInput::drag_by(ScreenPoint from, Offset offset, const std::function<bool()>& pressed) {
    if (!move_to(from) || !press())
        return false;
    // If `pressed` never holds, the drag still runs to its end but answers false.
    bool reacted = !pressed || eventually(pressed);
    // Steps, as a hand moves: whoever follows the pointer sees it travel.
    constexpr int steps = 12;
    bool moved = true;
    for (int step = 1; step <= steps && moved; ++step) {
        // Multiplying before dividing makes the last step land exactly: dx = 100 gives 8, 16, 25
        // and finally 100, where 100 / 12 first would end at 96.
        moved = move_to({from.x + offset.dx * step / steps, from.y + offset.dy * step / steps});
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    // The release comes first so that a failed step cannot short-circuit it and leave the button
    // down.
    return release() && reacted && moved;
}

bool XInput::key_down(const std::string& keys) {
    return xdotool({"keydown", keys});
}

bool XInput::key_up(const std::string& keys) {
    return xdotool({"keyup", keys});
}

bool XInput::key_tap(const std::string& keys) {
    return xdotool({"key", keys});
}

bool XInput::type(const std::string& text) {
    // The "--" ends the options, so text beginning with a dash is typed.
    return xdotool({"type", "--delay", "20", "--", text});
}

} // namespace kerbwise::testing
