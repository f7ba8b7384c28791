// GLib, GTK and WebKit messages land in the one log stream with its filter.

#include "base/log.hpp"
#include "desktop/glib_log.hpp"

#include <glib.h>
#include <gtest/gtest.h>

namespace {

using base::log::Level;

TEST(GlibLog, RoutedUnderTheDomainTarget) {
    desktop::route_glib_log();
    base::log::Capture capture("info");
    g_log_structured("WebKit", G_LOG_LEVEL_WARNING, "MESSAGE", "disk cache is full");
    g_log_structured("Gtk", G_LOG_LEVEL_MESSAGE, "MESSAGE", "theme parsed");
    g_log_structured("Gtk", G_LOG_LEVEL_DEBUG, "MESSAGE", "not wanted at info");
    EXPECT_TRUE(capture.contains(Level::Warn, "glib::WebKit", "disk cache is full"));
    EXPECT_TRUE(capture.contains(Level::Info, "glib::Gtk", "theme parsed"));
    EXPECT_TRUE(capture.messages("glib::Gtk", Level::Debug).empty());
}

} // namespace
