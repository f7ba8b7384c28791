// The native button source's numbering: device slots as the pages' gamepad
// list gives them, buttons by the standard layout or their place on the
// device, one change per press or release, and the releases of a device
// that goes while a button is held.

#include "desktop/gamepad_buttons.hpp"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>
#include <nlohmann/json.hpp>

namespace {

using desktop::GamepadButtonChange;
using desktop::GamepadButtons;

const int pad = 0, wheel = 0, stick = 0; // distinct addresses stand for the devices

TEST(GamepadButtons, DevicesTakeTheLowestFreeSlot) {
    GamepadButtons buttons;
    EXPECT_EQ(buttons.connect(&pad, "Pad"), 0);
    EXPECT_EQ(buttons.connect(&wheel, "Wheel"), 1);
    EXPECT_EQ(buttons.connect(&pad, "Pad"), 0); // known already
    (void)buttons.disconnect(&pad);
    EXPECT_EQ(buttons.connect(&stick, "Stick"), 0);
    EXPECT_EQ(buttons.connect(&pad, "Pad"), 2);
}

TEST(GamepadButtons, ButtonsAreNumberedByTheStandardLayoutElseByTheirPlaceOnTheDevice) {
    struct Row {
        std::uint16_t code;
        int hardware_index;
        int expected;
    };
    for (const Row& row : std::initializer_list<Row>{
             {BTN_A, 0, 0},
             {BTN_B, 1, 1},
             {BTN_X, 3, 2},
             {BTN_Y, 4, 3},
             {BTN_TL, 6, 4},
             {BTN_TR2, 9, 7},
             {BTN_START, 11, 9},
             {BTN_DPAD_LEFT, 20, 14},
             {BTN_MODE, 12, 16},
             {BTN_TRIGGER, 0, 0}, // a wheel without a standard layout
             {BTN_BASE2, 7, 7},
             {BTN_TRIGGER_HAPPY5, 24, 24},
         }) {
        GamepadButtons buttons;
        buttons.connect(&wheel, "Wheel");
        auto change = buttons.button(&wheel, row.code, row.hardware_index, true);
        ASSERT_TRUE(change) << row.code;
        EXPECT_EQ(change->button_index, row.expected) << row.code;
    }
}

TEST(GamepadButtons, OneChangePerPressAndReleaseAndReleasesWhenTheDeviceGoes) {
    GamepadButtons buttons;
    buttons.connect(&pad, "Pad");
    buttons.connect(&wheel, "Wheel \"GT\"");
    EXPECT_EQ(buttons.button(&wheel, BTN_BASE, 6, true),
              (GamepadButtonChange{1, 6, true, "Wheel \"GT\"", BTN_BASE}));
    EXPECT_FALSE(buttons.button(&wheel, BTN_BASE, 6, true)); // a repeat
    EXPECT_TRUE(buttons.button(&wheel, BTN_A, 0, true));
    EXPECT_EQ(buttons.button(&wheel, BTN_A, 0, false),
              (GamepadButtonChange{1, 0, false, "Wheel \"GT\"", BTN_A}));
    EXPECT_FALSE(buttons.button(&wheel, BTN_A, 0, false));
    EXPECT_FALSE(buttons.button(&stick, BTN_A, 0, true)); // not connected
    EXPECT_EQ(buttons.disconnect(&wheel),
              (std::vector<GamepadButtonChange>{{1, 6, false, "Wheel \"GT\"", BTN_BASE}}));
    EXPECT_TRUE(buttons.disconnect(&wheel).empty());
    EXPECT_FALSE(buttons.button(&wheel, BTN_BASE, 6, false));
}

TEST(GamepadButtons, PayloadIsTheEventThePagesRead) {
    auto payload =
        nlohmann::json::parse(desktop::gamepad_button_payload({2, 7, true, "Wheel \"GT\"", BTN_BASE2}));
    EXPECT_EQ(payload, (nlohmann::json{{"gamepadIndex", 2},
                                       {"buttonIndex", 7},
                                       {"pressed", true},
                                       {"name", "Wheel \"GT\""},
                                       {"code", BTN_BASE2}}));
}

} // namespace
