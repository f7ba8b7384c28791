#include "desktop/window.hpp"

#include "base/log.hpp"
#include "base/text.hpp"
#include "bridge_answer.hpp"
#include "bridge_script.hpp"
#include "bytes_answers.hpp"
#include "desktop/app.hpp"
#include "desktop/bridge_frame.hpp"
#include "desktop/random_token.hpp"
#include "desktop/system_open.hpp"
#include "gpu_render_node.hpp"
#include "page_event_queue.hpp"
#include "page_settings_script.hpp"
#include "web_context.hpp"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <algorithm>
#include <array>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace desktop {

namespace {

inline constinit base::log::Target window_log{"desktop::window"};

constexpr std::string_view message_handler_name = "kerbwise";

// How long a close waits for the page's answer (its beforeunload).
constexpr guint page_close_wait_ms = 3000;

// The bridge script's batch form of its delivery (bridge.js).
constexpr const char* deliver_events_script =
    "const bridge = window.__KERBWISE__; if (bridge) bridge.__deliverBatch(events);";

// Accelerated compositing draws every frame of the whole window again, which
// a GPU does in no time. Without one, Mesa's software rasteriser does it on
// the CPU, and the Live tab's few numbers changing twice a second cost a
// tenth of a core; painting without compositing redraws only what changed.
bool pages_composite_on_a_gpu() {
    static const bool on_a_gpu = [] {
        bool found = has_gpu_render_node();
        if (!found)
            window_log.info("No GPU render node: opaque pages are painted without accelerated compositing");
        return found;
    }();
    return on_a_gpu;
}

bool is_x11(GtkWindow* window) {
    return GDK_IS_X11_DISPLAY(gtk_widget_get_display(GTK_WIDGET(window)));
}

// EWMH lets a client set the state of a window that is not mapped yet
// itself; doing so at once makes keep-above and skip-taskbar visible on the
// hidden popup, not only once it is first shown.
void set_initial_wm_state(GtkWindow* window, const WindowConfig& config) {
    if (!is_x11(window))
        return;
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    if (!gdk_window)
        return;
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    std::vector<Atom> states;
    auto atom = [&](const char* name) { return gdk_x11_get_xatom_by_name_for_display(display, name); };
    if (config.always_on_top)
        states.push_back(atom("_NET_WM_STATE_ABOVE"));
    if (config.skip_taskbar) {
        states.push_back(atom("_NET_WM_STATE_SKIP_TASKBAR"));
        states.push_back(atom("_NET_WM_STATE_SKIP_PAGER"));
    }
    if (states.empty())
        return;
    XChangeProperty(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(gdk_window), atom("_NET_WM_STATE"), XA_ATOM,
                    32, PropModeReplace, reinterpret_cast<const unsigned char*>(states.data()),
                    static_cast<int>(states.size()));
}

bool is_local_blank(std::string_view uri) {
    return uri == "about:blank" || uri == "about:srcdoc";
}

// One batch of events with the page: the window it went to, and the window's
// deliveries, cancelled once the window has gone.
struct Delivery {
    Delivery(Window* to, GCancellable* deliveries)
        : window(to), window_gone(G_CANCELLABLE(g_object_ref(deliveries))) {}
    Delivery(const Delivery&) = delete;
    Delivery& operator=(const Delivery&) = delete;
    ~Delivery() { g_object_unref(window_gone); }

    Window* window;
    GCancellable* window_gone;
};

} // namespace

struct Window::Signals {
    // The window manager's close (the title bar's button, a desktop's own
    // close). The page is asked first, as a browser asks it: what it still
    // means to write when it goes (a change of its last second) is written in
    // its beforeunload, and the view's "close" then ends the window. A page
    // that does not answer in time is closed all the same.
    static gboolean delete_event(GtkWidget*, GdkEvent*, gpointer self) {
        auto* window = static_cast<Window*>(self);
        if (!window->m_view)
            return FALSE; // nothing to ask: the close goes ahead
        if (window->m_close_deadline == 0)
            window->m_close_deadline = g_timeout_add(page_close_wait_ms, close_deadline_passed, window);
        webkit_web_view_try_close(window->m_view);
        return TRUE;
    }

    static gboolean close_deadline_passed(gpointer self) {
        auto* window = static_cast<Window*>(self);
        window->m_close_deadline = 0;
        window_log.warn("Window {} closes without its page's answer", window->label());
        window->close_now();
        return G_SOURCE_REMOVE;
    }

    static void destroy(GtkWidget*, gpointer self) {
        auto* window = static_cast<Window*>(self);
        if (window->m_destroyed)
            return;
        window->m_destroyed = true;
        window->m_window = nullptr;
        window->m_view = nullptr;
        window->forget_close_deadline();
        window->m_app.window_destroyed(*window);
    }

    static void active_changed(GObject*, GParamSpec*, gpointer self) {
        auto* window = static_cast<Window*>(self);
        bool focused = window->is_focused();
        window->m_app.window_event(*window, {WindowEventKind::FocusChanged, focused});
        window->queue_event("window://focus-changed", focused ? "true" : "false");
        window->deliver_queued_events();
    }

    // The page has run a batch of events (or lost it with its page): the
    // events that came meanwhile go next. Only the window's end cancels its
    // deliveries; an error of any other kind leaves the window there.
    static void events_delivered(GObject* view, GAsyncResult* result, gpointer ticket) {
        std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(ticket));
        GError* error = nullptr;
        if (JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error))
            g_object_unref(value);
        Window* window = g_cancellable_is_cancelled(delivery->window_gone) ? nullptr : delivery->window;
        if (error && window)
            window_log.debug("The page of window {} did not run its events: {}", window->label(),
                             error->message);
        if (error)
            g_error_free(error);
        if (!window)
            return;
        window->m_events->batch_done();
        window->deliver_queued_events();
    }

    // A page's window.close() or a WebDriver "close window".
    static void view_close(WebKitWebView*, gpointer self) { static_cast<Window*>(self)->close_now(); }

    static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer self) {
        auto* window = static_cast<Window*>(self);
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
            return FALSE;
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        std::string uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        const WebContextHost& host = *window->m_app.m_web_context;
        bool own = host.is_own_uri(uri) || uri.starts_with("blob:" + host.origin() + "/");
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && (own || is_local_blank(uri))) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        // Another origin never loads into our windows: links the user follows
        // open in the system's programs, everything else is refused.
        if (webkit_navigation_action_is_user_gesture(action) && may_open_externally(uri)) {
            open_with_system(uri, [](OpenResult opened) {
                if (!opened)
                    window_log.warn("{}", opened.error());
            });
        } else {
            window_log.debug("Refused navigation of window {} to {}", window->label(),
                             base::text::quoted(uri.substr(0, uri.find('?'))));
        }
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    static GtkWidget* create_view(WebKitWebView*, WebKitNavigationAction*, gpointer) {
        return nullptr; // new windows are handled by decide-policy above
    }

    static gboolean permission_request(WebKitWebView*, WebKitPermissionRequest* request, gpointer self) {
        auto* window = static_cast<Window*>(self);
        bool own = window->shows_own_page();
        bool audio_only =
            WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) &&
            webkit_user_media_permission_is_for_audio_device(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request)) &&
            !webkit_user_media_permission_is_for_video_device(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request));
        bool device_list = WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request);
        if (own && (audio_only || device_list))
            webkit_permission_request_allow(request);
        else
            webkit_permission_request_deny(request);
        return TRUE;
    }

    static gboolean message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer self) {
        auto* window = static_cast<Window*>(self);
        char* raw = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
        std::string text = raw ? raw : "";
        g_free(raw);
        JSCContext* context = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
        webkit_script_message_reply_ref(reply);
        App* app = &window->m_app;
        Responder responder([reply, context, app, label = window->label()](base::CommandResult result) {
            // Bytes wait for the bridge to take them over the page scheme.
            std::string envelope;
            if (result && base::is_bytes_answer(*result)) {
                auto ticket = app->m_bytes_answers->keep(label, base::bytes_of_answer(*result));
                envelope = ticket ? detail::bytes_ticket_envelope(*ticket)
                                  : detail::answer_envelope(base::refuse(ticket.error()));
            } else {
                envelope = detail::answer_envelope(result);
            }
            // Handed over as one string that the page parses: far cheaper than
            // carrying a structured value of megabytes across processes.
            JSCValue* answer = jsc_value_new_string(context, envelope.c_str());
            webkit_script_message_reply_return_value(reply, answer);
            g_object_unref(answer);
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
        // An exception cannot cross GTK's C callbacks; a message the
        // process cannot hold is answered as refused.
        try {
            window->m_app.handle_bridge_message(*window, text, std::move(responder));
        } catch (const std::exception& error) {
            window_log.error("A bridge message of window {} failed: {}", window->label(), error.what());
        }
        return TRUE;
    }

    // Bytes answers and events of the page that goes are of no use to the
    // next one.
    static void load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
        auto* window = static_cast<Window*>(self);
        if (event == WEBKIT_LOAD_STARTED)
            window->m_app.m_bytes_answers->forget_window(window->label());
        if (event == WEBKIT_LOAD_COMMITTED) {
            window->m_events->page_gone();
            window->m_app.window_event(*window, {WindowEventKind::PageCommitted});
        }
    }

    static void web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                       gpointer self) {
        auto* window = static_cast<Window*>(self);
        window_log.error("The page of window {} stopped ({}); reloading it", window->label(),
                         reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "ran out of memory");
        webkit_web_view_reload(window->m_view);
    }
};

Window::Window(App& app, WindowConfig config)
    : m_app(app), m_config(std::move(config)), m_events(std::make_unique<detail::PageEventQueue>()),
      m_deliveries(g_cancellable_new()), m_signals(std::make_unique<Signals>()) {}

void Window::CancelOnRelease::operator()(GCancellable* cancellable) const {
    g_cancellable_cancel(cancellable);
    g_object_unref(cancellable);
}

void Window::close_now() {
    forget_close_deadline();
    m_app.window_event(*this, {WindowEventKind::CloseRequested});
    if (m_window)
        gtk_widget_destroy(GTK_WIDGET(m_window));
}

void Window::forget_close_deadline() {
    if (m_close_deadline != 0)
        g_source_remove(m_close_deadline);
    m_close_deadline = 0;
}

Window::~Window() {
    forget_close_deadline();
    // Before the view goes: a delivery that it ends while it goes must not
    // find the window.
    g_cancellable_cancel(m_deliveries.get());
    if (m_window && !m_destroyed) {
        m_destroyed = true;
        GtkWidget* widget = GTK_WIDGET(m_window);
        g_signal_handlers_disconnect_by_data(widget, this);
        if (m_view) {
            g_signal_handlers_disconnect_by_data(m_view, this);
            g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(m_view), this);
        }
        m_window = nullptr;
        gtk_widget_destroy(widget);
    }
}

std::expected<void, std::string> Window::create(void* web_context, Automation automation, PageLoad load) {
    auto token = random_hex_token();
    if (!token)
        return std::unexpected(
            fmt::format("cannot make the bridge token of window {}: {}", label(), token.error()));
    m_token = std::move(*token);
    const WebContextHost& host = *m_app.m_web_context;
    m_window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    gtk_window_set_title(m_window, m_config.title.c_str());
    gtk_window_set_default_size(m_window, m_config.width, m_config.height);
    if (m_config.center)
        gtk_window_set_position(m_window, GTK_WIN_POS_CENTER);
    if (m_config.x && m_config.y)
        gtk_window_move(m_window, *m_config.x, *m_config.y);
    GdkGeometry geometry{};
    int hints = 0;
    if (m_config.min_width || m_config.min_height) {
        geometry.min_width = m_config.min_width.value_or(0);
        geometry.min_height = m_config.min_height.value_or(0);
        hints |= GDK_HINT_MIN_SIZE;
    }
    if (m_config.max_width || m_config.max_height) {
        geometry.max_width = m_config.max_width.value_or(G_MAXINT);
        geometry.max_height = m_config.max_height.value_or(G_MAXINT);
        hints |= GDK_HINT_MAX_SIZE;
    }
    if (hints)
        gtk_window_set_geometry_hints(m_window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
    gtk_window_set_resizable(m_window, m_config.resizable);
    gtk_window_set_decorated(m_window, m_config.decorations);
    gtk_window_set_keep_above(m_window, m_config.always_on_top);
    gtk_window_set_skip_taskbar_hint(m_window, m_config.skip_taskbar);
    gtk_window_set_skip_pager_hint(m_window, m_config.skip_taskbar);
    gtk_window_set_focus_on_map(m_window, m_config.focus);

    const WindowIcon& icon = m_app.context().icon;
    if (icon.width > 0 && icon.rgba.size() == static_cast<std::size_t>(icon.width * icon.height * 4)) {
        GdkPixbuf* pixbuf =
            gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width, icon.height,
                                     icon.width * 4, nullptr, nullptr);
        gtk_window_set_icon(m_window, pixbuf);
        g_object_unref(pixbuf);
    }
    if (m_config.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(m_window));
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen))
            gtk_widget_set_visual(GTK_WIDGET(m_window), visual);
        gtk_widget_set_app_paintable(GTK_WIDGET(m_window), TRUE);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    std::string allowed = host.origin() + "/*";
    const char* allow_list[] = {allowed.c_str(), nullptr};
    std::string script_source =
        detail::bridge_script(m_config.label, m_token, std::string(page_origin) + std::string(bridge_path));
    WebKitUserScript* script =
        webkit_user_script_new(script_source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    if (const nlohmann::json& page_settings = m_app.context().config.page_settings; !page_settings.empty()) {
        std::string settings_source = detail::page_settings_script(page_settings);
        WebKitUserScript* settings_script =
            webkit_user_script_new(settings_source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
        webkit_user_content_manager_add_script(content, settings_script);
        webkit_user_script_unref(settings_script);
    }
    webkit_user_content_manager_register_script_message_handler_with_reply(
        content, std::string(message_handler_name).c_str(), nullptr);
    g_signal_connect(content,
                     ("script-message-with-reply-received::" + std::string(message_handler_name)).c_str(),
                     G_CALLBACK(Signals::message), this);

    m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                          "user-content-manager", content, "is-controlled-by-automation",
                                          automation == Automation::Allowed ? TRUE : FALSE, nullptr));
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(m_view);
    webkit_settings_set_enable_media_stream(settings, TRUE);
    webkit_settings_set_enable_webaudio(settings, TRUE);
    // A WebDriver test may record through WebKit's built-in stand-in
    // microphone; a normal start only ever offers the real devices.
    if (automation == Automation::Allowed && m_app.options().capture_devices == CaptureDevices::StandIn)
        webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    // A transparent page keeps compositing: painted without it, what turns
    // transparent again is never cleared (a card sliding in leaves a trail).
    if (!m_config.transparent && !pages_composite_on_a_gpu())
        webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    // The main page keeps its timers (the 500 ms simulator poll) while a
    // game covers the window.
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        if (std::string_view(webkit_feature_get_identifier(feature)) == "HiddenPageDOMTimerThrottling")
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
    }
    webkit_feature_list_unref(features);
    if (m_config.transparent) {
        GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(m_view, &clear);
    }
    if (!m_config.resizable)
        gtk_widget_set_size_request(GTK_WIDGET(m_view), m_config.width, m_config.height);
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));

    g_signal_connect(m_window, "delete-event", G_CALLBACK(Signals::delete_event), this);
    g_signal_connect(m_window, "destroy", G_CALLBACK(Signals::destroy), this);
    g_signal_connect(m_window, "notify::is-active", G_CALLBACK(Signals::active_changed), this);
    g_signal_connect(m_view, "close", G_CALLBACK(Signals::view_close), this);
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(Signals::decide_policy), this);
    g_signal_connect(m_view, "create", G_CALLBACK(Signals::create_view), this);
    g_signal_connect(m_view, "permission-request", G_CALLBACK(Signals::permission_request), this);
    g_signal_connect(m_view, "web-process-terminated", G_CALLBACK(Signals::web_process_terminated), this);
    g_signal_connect(m_view, "load-changed", G_CALLBACK(Signals::load_changed), this);

    gtk_widget_show(GTK_WIDGET(m_view));
    gtk_widget_realize(GTK_WIDGET(m_window));
    set_initial_wm_state(m_window, m_config);
    if (load == PageLoad::Now)
        load_page();
    if (m_config.visible)
        show();
    window_log.debug("Created window {} (X11 window {:#x})", label(), x11_window_id());
    return {};
}

void Window::load_page() {
    if (!m_view || m_page_requested)
        return;
    m_page_requested = true;
    webkit_web_view_load_uri(m_view, m_app.m_web_context->page_url(m_config.url).c_str());
}

unsigned long Window::x11_window_id() const {
    if (!m_window || !is_x11(m_window))
        return 0;
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(m_window));
    return gdk_window ? GDK_WINDOW_XID(gdk_window) : 0;
}

void Window::show() {
    if (!m_window)
        return;
    if (m_config.focus) {
        gtk_window_present(m_window);
        return;
    }
    // Shown without taking the keyboard focus from the window that has it.
    gtk_window_set_focus_on_map(m_window, FALSE);
    gtk_widget_show(GTK_WIDGET(m_window));
}

void Window::hide() {
    if (m_window)
        gtk_widget_hide(GTK_WIDGET(m_window));
}

void Window::set_focus() {
    if (!m_window || !gtk_widget_get_visible(GTK_WIDGET(m_window)))
        return; // a hidden window stays hidden
    gtk_window_present(m_window);
}

void Window::unminimize() {
    if (m_window)
        gtk_window_deiconify(m_window);
}

void Window::set_position(Position logical) {
    if (m_window)
        gtk_window_move(m_window, logical.x, logical.y);
}

// The page asks for the move from its own mousedown handler, which runs in
// the web process after the press: by the time the request arrives here the
// GTK event of the press is no longer current (gtk_get_current_event() is
// empty), so the seat's pointer gives the root position and the button held.
// If the button is already up (a short click), nothing starts: a move begun
// without a held button would follow the pointer until the next click.
// GDK releases the implicit grab that the press gave the web view before it
// asks the window manager to move the window (_NET_WM_MOVERESIZE), so the
// manager can take the pointer; the page never sees the release, which is why
// its handler prevents the press's default action (no text selection starts).
void Window::start_dragging() {
    if (!m_window || !gtk_widget_get_visible(GTK_WIDGET(m_window)))
        return;
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(m_window));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    if (!pointer)
        return;
    GdkModifierType held{};
    gdk_device_get_state(pointer, gtk_widget_get_window(GTK_WIDGET(m_window)), nullptr, &held);
    constexpr std::array<std::pair<GdkModifierType, int>, 3> buttons{
        {{GDK_BUTTON1_MASK, 1}, {GDK_BUTTON2_MASK, 2}, {GDK_BUTTON3_MASK, 3}}};
    auto pressed =
        std::ranges::find_if(buttons, [&](const auto& entry) { return (held & entry.first) != 0; });
    if (pressed == buttons.end()) {
        window_log.debug("Window {} does not move: no button is held", label());
        return;
    }
    int root_x = 0;
    int root_y = 0;
    gdk_device_get_position(pointer, nullptr, &root_x, &root_y);
    window_log.debug("Window {} starts moving with button {} at ({}, {})", label(), pressed->second, root_x,
                     root_y);
    gtk_window_begin_move_drag(m_window, pressed->second, root_x, root_y, gtk_get_current_event_time());
}

Position Window::outer_position() const {
    Position position;
    if (!m_window)
        return position;
    if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(m_window));
        gdk_window && gtk_widget_get_mapped(GTK_WIDGET(m_window))) {
        GdkRectangle frame;
        gdk_window_get_frame_extents(gdk_window, &frame);
        return {frame.x, frame.y};
    }
    gtk_window_get_position(m_window, &position.x, &position.y);
    return position;
}

Position Window::inner_position() const {
    Position position;
    if (GdkWindow* gdk_window = m_window ? gtk_widget_get_window(GTK_WIDGET(m_window)) : nullptr)
        gdk_window_get_origin(gdk_window, &position.x, &position.y);
    return position;
}

Size Window::outer_size() const {
    Size size;
    if (GdkWindow* gdk_window = m_window ? gtk_widget_get_window(GTK_WIDGET(m_window)) : nullptr) {
        GdkRectangle frame;
        gdk_window_get_frame_extents(gdk_window, &frame);
        return {frame.width, frame.height};
    }
    return size;
}

Size Window::inner_size() const {
    Size size;
    if (m_window)
        gtk_window_get_size(m_window, &size.width, &size.height);
    return size;
}

double Window::scale_factor() const {
    return m_window ? gtk_widget_get_scale_factor(GTK_WIDGET(m_window)) : 1.0;
}

bool Window::is_focused() const {
    return m_window && gtk_window_is_active(m_window);
}

bool Window::is_visible() const {
    return m_window && gtk_widget_get_visible(GTK_WIDGET(m_window));
}

bool Window::is_minimized() const {
    GdkWindow* gdk_window = m_window ? gtk_widget_get_window(GTK_WIDGET(m_window)) : nullptr;
    return gdk_window && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED);
}

bool Window::is_maximized() const {
    return m_window && gtk_window_is_maximized(m_window);
}

bool Window::is_decorated() const {
    return m_window && gtk_window_get_decorated(m_window);
}

bool Window::is_resizable() const {
    return m_window && gtk_window_get_resizable(m_window);
}

std::string Window::title() const {
    const char* text = m_window ? gtk_window_get_title(m_window) : nullptr;
    return text ? text : "";
}

bool Window::shows_own_page() const {
    const char* uri = m_view ? webkit_web_view_get_uri(m_view) : nullptr;
    return uri && m_app.m_web_context->is_own_uri(uri);
}

void Window::add_listener(const std::string& event) {
    ++m_listeners[event];
}

void Window::remove_listener(std::string_view event) {
    auto found = m_listeners.find(event);
    if (found != m_listeners.end() && --found->second <= 0)
        m_listeners.erase(found);
}

bool Window::listens(std::string_view event) const {
    return m_listeners.contains(event);
}

void Window::queue_event(std::string_view event, std::string_view payload_json) {
    if (!m_view || !listens(event) || !shows_own_page())
        return;
    m_events->add(event, payload_json);
}

void Window::deliver_queued_events() {
    if (!m_view)
        return;
    // The rules are those of the moment the page gets the events: a page
    // that is no longer ours gets none, and one that stopped listening to
    // an event does not get it.
    bool own = shows_own_page();
    auto batch = m_events->take_batch([&](std::string_view event) { return own && listens(event); });
    if (!batch)
        return;
    GVariantBuilder arguments;
    g_variant_builder_init(&arguments, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&arguments, "{sv}", "events", g_variant_new_string(batch->c_str()));
    webkit_web_view_call_async_javascript_function(
        m_view, deliver_events_script, -1, g_variant_builder_end(&arguments), nullptr, nullptr,
        m_deliveries.get(), Signals::events_delivered, new Delivery(this, m_deliveries.get()));
}

} // namespace desktop
