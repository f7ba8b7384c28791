#pragma once
// The controllers' and wheels' buttons as the pages number them: a device by
// its slot (the lowest one free when it connects, free again when it goes,
// as the web view's gamepad list does), a button by its place in the
// standard gamepad layout, or, for a button the layout has no place for,
// by its place among the device's own buttons. Fed by the native device
// monitor; each change becomes one "gamepad-button" event for the pages.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace desktop {

inline constexpr std::string_view gamepad_button_event = "gamepad-button";

struct GamepadButtonChange {
    int gamepad_index = 0;
    int button_index = 0;
    bool pressed = false;
    std::string name;       // the device's
    std::uint16_t code = 0; // the button's input code

    bool operator==(const GamepadButtonChange&) const = default;
};

// The standard layout's place of a button input code, if it has one.
std::optional<int> standard_button_index(std::uint16_t code);

// {"gamepadIndex":…,"buttonIndex":…,"pressed":…,"name":…,"code":…}
std::string gamepad_button_payload(const GamepadButtonChange& change);

class GamepadButtons {
  public:
    using Device = const void*;

    // Answers the device's slot.
    int connect(Device device, std::string name);
    // The releases of the buttons the device still held, then its slot is free.
    std::vector<GamepadButtonChange> disconnect(Device device);
    // A press or release of a connected device's button (`code` as the
    // device's mapping names it, `hardware_index` its place on the device);
    // nothing when it only repeats the button's state.
    std::optional<GamepadButtonChange> button(Device device, std::uint16_t code, int hardware_index,
                                              bool pressed);

  private:
    struct Connected {
        int slot = 0;
        std::string name;
        std::set<int> held; // button indices
        std::map<int, std::uint16_t> codes;
    };
    std::map<Device, Connected> m_devices;
};

} // namespace desktop
