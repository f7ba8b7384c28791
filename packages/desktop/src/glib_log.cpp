/*
 * Routes GLib's log messages into the application's own log. The installed writer picks the domain
 * and the text out of the message's fields, derives a target and a level from them and the flags,
 * and emits the message if that target's threshold lets it through.
 */
#include "desktop/glib_log.hpp"

#include "base/log.hpp"

#include <glib.h>
#include <string>

namespace desktop {

namespace {

base::log::Level level_of(GLogLevelFlags flags) {
    // Masks are used because the flags can carry other bits, such as the fatal one; the most
    // severe level is tested first.
    if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL))
        return base::log::Level::Error;
    if (flags & G_LOG_LEVEL_WARNING)
        return base::log::Level::Warn;
    if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO))
        return base::log::Level::Info;
    return base::log::Level::Debug;
}

std::string target_of(const char* domain) {
    std::string target = "glib";
    if (!domain || !*domain)
        return target;
    target += "::";
    // Space, equals sign and comma become underscores: the domain My App gives glib::My_App.
    for (const char* c = domain; *c; ++c)
        target.push_back(*c == ' ' || *c == '=' || *c == ',' ? '_' : *c);
    return target;
}

GLogWriterOutput write(GLogLevelFlags flags, const GLogField* fields, gsize count, gpointer) {
    const char* domain = nullptr;
    std::string message;
    for (gsize i = 0; i < count; ++i) {
        std::string_view key = fields[i].key;
        // A negative length marks a null-terminated string; otherwise it is the number of bytes,
        // with no terminator promised.
        if (key == "GLIB_DOMAIN" && fields[i].length < 0)
            domain = static_cast<const char*>(fields[i].value);
        else if (key == "MESSAGE")
            message = fields[i].length < 0 ? std::string(static_cast<const char*>(fields[i].value))
                                           : std::string(static_cast<const char*>(fields[i].value),
                                                         static_cast<std::size_t>(fields[i].length));
    }
    std::string target = target_of(domain);
    base::log::Level level = level_of(flags);
    if (level >= base::log::threshold_for(target))
        base::log::emit(level, target, message);
    return G_LOG_WRITER_HANDLED;
}

} // namespace

void route_glib_log() {
    // GLib takes a writer function only once per process, so this must not be called twice.
    g_log_set_writer_func(write, nullptr, nullptr);
}

} // namespace desktop
