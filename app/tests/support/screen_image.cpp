/*
 * Encodes an image's RGB rows as PNG in memory through gdk-pixbuf; an empty string stands for
 * every failure.
 */
#include "screen_image.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>

namespace kerbwise::testing {

std::string ScreenImage::png() const {
    if (width <= 0 || height <= 0 || rgb.size() != static_cast<std::size_t>(width) * height * 3)
        return {};
    // The pixbuf borrows the rgb bytes instead of copying them, hence no destroy callback.
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(rgb.data(), GDK_COLORSPACE_RGB, FALSE, 8, width, height,
                                                 width * 3, nullptr, nullptr);
    gchar* bytes = nullptr;
    gsize size = 0;
    std::string out;
    if (gdk_pixbuf_save_to_buffer(pixbuf, &bytes, &size, "png", nullptr, nullptr))
        out.assign(bytes, size);
    g_free(bytes);
    g_object_unref(pixbuf);
    return out;
}

} // namespace kerbwise::testing
