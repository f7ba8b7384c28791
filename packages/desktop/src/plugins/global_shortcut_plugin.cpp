/*
 * Lets a page register system-wide keyboard shortcuts by grabbing keys on the X11 root window and
 * reporting presses and releases as events. handle() turns commands into register_shortcut() and
 * unregister_shortcut() calls, which keep m_grabs in step with the grabs held on the X server. Key
 * events come back another way: GDK passes them to key_filter(), which asks key_event() to find
 * the matching entry and emit. The filter has to be installed before the first grab, because
 * key_event() emits through the m_app pointer set there.
 */
#include "desktop/plugins/global_shortcut_plugin.hpp"

#include "base/json/command_args.hpp"
#include "base/json/write.hpp"
#include "desktop/app.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <array>
#include <fmt/format.h>
#include <gdk/gdkx.h>

namespace desktop {

namespace {

constexpr std::array<std::string_view, 4> shortcut_commands{"is_registered", "register", "unregister",
                                                            "unregister_all"};

// Num Lock and Caps Lock must not stop a shortcut, so each is grabbed with them too.
constexpr std::array<unsigned, 4> lock_variants{0, LockMask, Mod2Mask, LockMask | Mod2Mask};

// Translates the accelerator's own flag bits into the X11 masks used for grabbing and matching.
// Alt is taken as Mod1 and Super as Mod4, so Shift with Alt gives 1 | 8 = 9. key_event() masks the
// X state with these same four bits; a modifier added here has to be added there too.
unsigned x_modifiers(std::uint8_t modifiers) {
    unsigned mask = 0;
    if (modifiers & Shift)
        mask |= ShiftMask;
    if (modifiers & Control)
        mask |= ControlMask;
    if (modifiers & Alt)
        mask |= Mod1Mask;
    if (modifiers & Super)
        mask |= Mod4Mask;
    return mask;
}

// Gives null when there is no display or GDK runs on another backend such as Wayland. Callers test
// for that before any Xlib call, since the GDK_DISPLAY_XDISPLAY cast is valid for X11 displays
// alone.
Display* x_display() {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display))
        return nullptr;
    return GDK_DISPLAY_XDISPLAY(display);
}

// Builds the JSON by hand, for example {"shortcut":"Ctrl+K","state":"Pressed"}. The text goes
// through write_string because the literals around it supply neither quotes nor escaping.
std::string event_payload(const std::string& shortcut, bool pressed) {
    std::string payload = "{\"shortcut\":";
    base::json::write_string(payload, shortcut);
    payload += pressed ? ",\"state\":\"Pressed\"}" : ",\"state\":\"Released\"}";
    return payload;
}

// Accepts either a single "shortcut" or a list under "shortcuts"; the single form wins if both are
// present. On failure it sets error and returns an empty list, so the loop in handle() does
// nothing and the error becomes the answer.
std::vector<std::string> shortcuts_arg(const CommandCall& call, std::expected<void, std::string>& error) {
    if (call.args.is_object() && call.args.contains("shortcut")) {
        auto one = base::json::read_command_arg<std::string>(call.args, call.name, "shortcut");
        if (!one) {
            error = std::unexpected(one.error());
            return {};
        }
        return {*one};
    }
    auto many = base::json::read_command_arg<std::vector<std::string>>(call.args, call.name, "shortcuts");
    if (!many) {
        error = std::unexpected(many.error());
        return {};
    }
    return *many;
}

// Sees the raw X events before GDK translates them. Returning GDK_FILTER_REMOVE stops further
// handling, so a shortcut's key does not also reach a widget as typing.
GdkFilterReturn key_filter(GdkXEvent* xevent, GdkEvent*, gpointer self) {
    auto* event = static_cast<XEvent*>(xevent);
    if (event->type != KeyPress && event->type != KeyRelease)
        return GDK_FILTER_CONTINUE;
    bool ours = static_cast<GlobalShortcutPlugin*>(self)->key_event(event->xkey.keycode, event->xkey.state,
                                                                    event->type == KeyPress);
    return ours ? GDK_FILTER_REMOVE : GDK_FILTER_CONTINUE;
}

} // namespace

GlobalShortcutPlugin::~GlobalShortcutPlugin() {
    unregister_all();
}

// Finds the registered shortcut a key event belongs to and returns whether the event was consumed.
// Lock bits are masked out first: Ctrl+Shift with Num Lock on arrives as 4 | 1 | 16 = 21 and is
// compared as 5. A press needs exactly the registered modifiers, so Ctrl+Shift+K does not set off
// Ctrl+K.
bool GlobalShortcutPlugin::key_event(unsigned keycode, unsigned x_state, bool pressed) {
    unsigned modifiers = x_state & (ShiftMask | ControlMask | Mod1Mask | Mod4Mask);
    for (auto& [text, grab] : m_grabs) {
        if (grab.keycode != keycode)
            continue;
        // A release ends a held shortcut whatever modifiers were let go first.
        bool matches = pressed ? x_modifiers(grab.accelerator.modifiers) == modifiers : grab.pressed;
        if (!matches)
            continue;
        if (pressed != grab.pressed) { // a held key repeats its press
            grab.pressed = pressed;
            (void)m_app->emit(shortcut_event, event_payload(text, pressed));
        }
        // Repeated presses are consumed as well, although they emit nothing.
        return true;
    }
    return false;
}

void GlobalShortcutPlugin::install_filter(App& app) {
    m_app = &app;
    // The flag pairs one added filter with the one removal in shutdown(), however many shortcuts
    // are registered.
    if (m_filter_installed)
        return;
    if (Display* display = x_display()) {
        // Releases of a held key then come only when it is really let go.
        XkbSetDetectableAutoRepeat(display, True, nullptr);
        gdk_window_add_filter(nullptr, key_filter, this);
        m_filter_installed = true;
    }
}

// Checks everything that needs no grab first, then grabs the key, and adds the entry to m_grabs
// last. An entry there therefore means that all four lock variants were grabbed.
std::expected<void, std::string> GlobalShortcutPlugin::register_shortcut(App& app, const std::string& text) {
    if (m_grabs.contains(text))
        return std::unexpected(fmt::format("Shortcut {} is already registered", text));
    auto accelerator = parse_accelerator(text);
    if (!accelerator)
        return std::unexpected(accelerator.error());
    Display* display = x_display();
    if (!display)
        return std::unexpected(
            std::string("Global shortcuts are not available: they need an X11 session (Wayland has no global "
                        "shortcut service here)"));
    install_filter(app);
    unsigned keycode = XKeysymToKeycode(display, accelerator->key);
    // Zero means no key produces this symbol. It must not reach XGrabKey, where keycode 0 is
    // AnyKey and would grab the whole keyboard for these modifiers.
    if (keycode == 0)
        return std::unexpected(fmt::format("Shortcut {} names a key this keyboard does not have", text));
    GdkDisplay* gdk_display = gdk_display_get_default();
    ::Window root = DefaultRootWindow(display);
    // A grab held by another client is reported as an asynchronous X error, which would end the
    // process under the default handler. The trap catches it instead.
    gdk_x11_display_error_trap_push(gdk_display);
    // Ctrl+Shift (5) is grabbed as 5, 7, 21 and 23: plain, with Caps Lock (2), with Num Lock (16)
    // and with both.
    for (unsigned locks : lock_variants)
        XGrabKey(display, static_cast<int>(keycode), x_modifiers(accelerator->modifiers) | locks, root, False,
                 GrabModeAsync, GrabModeAsync);
    // XGrabKey only queues a request. The sync waits until the server has handled all four, so
    // that their errors arrive while the trap is still in place.
    XSync(display, False);
    if (gdk_x11_display_error_trap_pop(gdk_display) != 0) {
        // Some of the four grabs may have succeeded before one failed, so all are released;
        // otherwise the key would stay captured with no entry to free it.
        for (unsigned locks : lock_variants)
            XUngrabKey(display, static_cast<int>(keycode), x_modifiers(accelerator->modifiers) | locks, root);
        XSync(display, False);
        return std::unexpected(fmt::format("Shortcut {} is already taken by another program", text));
    }
    m_grabs[text] = Grab{text, *accelerator, keycode, false};
    return {};
}

// Succeeds for a text that is not registered, so unregistering twice is no error. The entry goes
// even when no X display is left.
std::expected<void, std::string> GlobalShortcutPlugin::unregister_shortcut(const std::string& text) {
    auto found = m_grabs.find(text);
    if (found == m_grabs.end())
        return {};
    if (Display* display = x_display()) {
        ::Window root = DefaultRootWindow(display);
        for (unsigned locks : lock_variants)
            XUngrabKey(display, static_cast<int>(found->second.keycode),
                       x_modifiers(found->second.accelerator.modifiers) | locks, root);
        XSync(display, False);
    }
    // text may refer to the key inside this very entry, as it does when called from
    // unregister_all(), so it must not be read after the erase.
    m_grabs.erase(found);
    return {};
}

void GlobalShortcutPlugin::unregister_all() {
    while (!m_grabs.empty())
        (void)unregister_shortcut(m_grabs.begin()->first);
}

bool GlobalShortcutPlugin::is_registered(const std::string& text) const {
    return m_grabs.contains(text);
}

bool GlobalShortcutPlugin::handle(App& app, CommandCall& call) {
    if (call.name == "unregister_all") {
        unregister_all();
        call.respond(base::answer_null());
        return true;
    }
    if (call.name == "is_registered") {
        auto text = base::json::read_command_arg<std::string>(call.args, call.name, "shortcut");
        call.respond(text ? base::answer(is_registered(*text)) : base::refuse(text.error()));
        return true;
    }
    if (call.name != "register" && call.name != "unregister")
        return false;
    std::expected<void, std::string> result;
    std::vector<std::string> shortcuts = shortcuts_arg(call, result);
    // Stops at the first failure and keeps what was done before it: if the second of three
    // shortcuts is refused, the first stays registered and the third is not tried.
    for (const auto& text : shortcuts) {
        if (!result)
            break;
        result = call.name == "register" ? register_shortcut(app, text) : unregister_shortcut(text);
    }
    call.respond(result ? base::answer_null() : base::refuse(result.error()));
    return true;
}

std::optional<PermissionManifest> GlobalShortcutPlugin::permissions() const {
    return PermissionManifest::for_commands("global-shortcut", shortcut_commands);
}

void GlobalShortcutPlugin::shutdown(App&) {
    unregister_all();
    if (m_filter_installed) {
        // GDK finds the filter by function and data pointer, so both have to equal those given in
        // install_filter().
        gdk_window_remove_filter(nullptr, key_filter, this);
        m_filter_installed = false;
    }
}

} // namespace desktop
