#pragma once
// Test support: pixels as the X server shows them, in 8-bit RGB rows. Unlike
// a WebDriver screenshot, which has the page draw itself anew, they are what
// the program's compositor last put on the screen.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kerbwise::testing {

// A rectangle in an image's pixels; `right` and `bottom` lie outside it.
struct PixelBox {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
};

struct ScreenImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb; // width * height * 3

    std::array<std::uint8_t, 3> at(int x, int y) const {
        const std::uint8_t* pixel = rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
        return {pixel[0], pixel[1], pixel[2]};
    }
    // The image as a PNG file's bytes (empty if it cannot be encoded).
    std::string png() const;
};

} // namespace kerbwise::testing
