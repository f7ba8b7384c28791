/*
 * Turns the button events of several gamepads into changes of numbered buttons, and writes a
 * change as JSON. A device must be connected first, which gives it a slot; events of an unknown
 * device yield nothing. Each event is compared with the set of held buttons, so only real changes
 * come out, and disconnecting releases whatever is still held.
 */
#include "desktop/gamepad_buttons.hpp"

#include "base/json/write.hpp"

#include <array>
#include <linux/input-event-codes.h>
#include <utility>

namespace desktop {

namespace {

// By the names the SDL-style device mappings give the buttons (the face
// buttons by their letters, as the layout places A, B, X and Y).
constexpr std::array<std::pair<std::uint16_t, int>, 17> standard_layout{{
    {BTN_A, 0},
    {BTN_B, 1},
    {BTN_X, 2},
    {BTN_Y, 3},
    {BTN_TL, 4},
    {BTN_TR, 5},
    {BTN_TL2, 6},
    {BTN_TR2, 7},
    {BTN_SELECT, 8},
    {BTN_START, 9},
    {BTN_THUMBL, 10},
    {BTN_THUMBR, 11},
    {BTN_DPAD_UP, 12},
    {BTN_DPAD_DOWN, 13},
    {BTN_DPAD_LEFT, 14},
    {BTN_DPAD_RIGHT, 15},
    {BTN_MODE, 16},
}};

} // namespace

std::optional<int> standard_button_index(std::uint16_t code) {
    for (const auto& [button, index] : standard_layout)
        if (button == code)
            return index;
    return std::nullopt;
}

std::string gamepad_button_payload(const GamepadButtonChange& change) {
    std::string payload = "{\"gamepadIndex\":" + std::to_string(change.gamepad_index) +
                          ",\"buttonIndex\":" + std::to_string(change.button_index) +
                          ",\"pressed\":" + (change.pressed ? "true" : "false") + ",\"name\":";
    // The name is free text and needs JSON escaping, unlike the numbers around it.
    base::json::write_string(payload, change.name);
    payload += ",\"code\":" + std::to_string(change.code) + "}";
    return payload;
}

int GamepadButtons::connect(Device device, std::string name) {
    // Connecting a known device again keeps its slot, its first name and its held buttons.
    if (auto found = m_devices.find(device); found != m_devices.end())
        return found->second.slot;
    std::set<int> taken;
    for (const auto& [_, connected] : m_devices)
        taken.insert(connected.slot);
    // Takes the lowest free slot: with 0 and 2 in use the next device gets 1, so other gamepads
    // keep their numbers when one leaves.
    int slot = 0;
    while (taken.contains(slot))
        ++slot;
    m_devices[device] = Connected{slot, std::move(name), {}, {}};
    return slot;
}

std::vector<GamepadButtonChange> GamepadButtons::disconnect(Device device) {
    std::vector<GamepadButtonChange> released;
    auto found = m_devices.find(device);
    if (found == m_devices.end())
        return released;
    const Connected& connected = found->second;
    // Reports a release for each held button, so that none seems stuck down. The lookup of the
    // code succeeds because a press stores the index and its code together.
    for (int index : connected.held)
        released.push_back({connected.slot, index, false, connected.name, connected.codes.at(index)});
    // Comes last, as the loop reads through a reference into this entry.
    m_devices.erase(found);
    return released;
}

std::optional<GamepadButtonChange> GamepadButtons::button(Device device, std::uint16_t code,
                                                          int hardware_index, bool pressed) {
    auto found = m_devices.find(device);
    if (found == m_devices.end())
        return std::nullopt;
    Connected& connected = found->second;
    // BTN_START gives 9 whatever its hardware index; a code outside the table keeps the hardware
    // index.
    int index = standard_button_index(code).value_or(hardware_index);
    bool was_pressed = connected.held.contains(index);
    // A repeated press, or a release of a button not held, is no change.
    if (pressed == was_pressed)
        return std::nullopt;
    if (pressed) {
        connected.held.insert(index);
        connected.codes[index] = code;
    } else {
        connected.held.erase(index);
    }
    return GamepadButtonChange{connected.slot, index, pressed, connected.name, code};
}

} // namespace desktop
