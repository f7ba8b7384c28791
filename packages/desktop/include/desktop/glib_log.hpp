#pragma once
// Routes GLib, GTK and WebKit log messages into the process's one log stream,
// under the target "glib::<log domain>", with the same filter.

namespace desktop {

void route_glib_log();

} // namespace desktop
