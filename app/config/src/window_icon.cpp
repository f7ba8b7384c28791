/*
 * Computes the window icon from each pixel's distance to the centre, so no image has to be loaded.
 */
#include "kerbwise/config/app_config.hpp"

#include <cmath>

namespace kerbwise::config {

// A green ring on the page's dark background, drawn at start: 32 x 32 RGBA.
desktop::WindowIcon default_window_icon() {
    constexpr int size = 32;
    desktop::WindowIcon icon{size, size, std::vector<std::uint8_t>(size * size * 4)};
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            // Pixels run from 0 to 31, so their middle is 15.5 and the ring is symmetric. Pixel
            // (15, 1) is about 14.51 away and stays transparent.
            double dx = x - 15.5, dy = y - 15.5;
            double distance = std::sqrt(dx * dx + dy * dy);
            std::uint8_t* pixel = &icon.rgba[static_cast<std::size_t>((y * size + x) * 4)];
            bool ring = distance >= 10.5 && distance <= 14.5;
            bool inside = distance < 14.5;
            pixel[0] = ring ? 0x22 : 0x04;
            pixel[1] = ring ? 0xc5 : 0x09;
            pixel[2] = ring ? 0x5e : 0x0d;
            pixel[3] = inside ? 0xff : 0x00;
        }
    return icon;
}

} // namespace kerbwise::config
