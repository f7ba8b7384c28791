#pragma once
// The framework's own command groups: "window" (window control for the
// pages) and "event" (listening and emitting between pages).

#include "desktop/plugin.hpp"

#include <memory>

namespace desktop::detail {

std::unique_ptr<Plugin> make_window_plugin();
std::unique_ptr<Plugin> make_event_plugin();

} // namespace desktop::detail
