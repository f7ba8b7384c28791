#pragma once
// One top-level window with its web view. Created by the application from a
// WindowConfig when its event loop starts; touched only on the window thread.

#include "desktop/app_context.hpp"

#include <expected>
#include <map>
#include <memory>
#include <string>
#include <string_view>

typedef struct _GCancellable GCancellable;
typedef struct _GtkWindow GtkWindow;
typedef struct _WebKitWebView WebKitWebView;

namespace desktop {

namespace detail {
class PageEventQueue;
}

// Whether a WebDriver session may drive the main window. Only ever allowed
// for the --automation start of a test.
enum class Automation { Off, Allowed };

class App;

enum class WindowEventKind {
    CloseRequested,
    FocusChanged,
    Destroyed,
    // A page took the view (its first load, a reload or a navigation): the
    // page before it, if any, is gone, and no script of the new one has run yet.
    PageCommitted,
};

struct WindowEvent {
    WindowEventKind kind;
    bool focused = false; // FocusChanged
};

struct Position {
    int x = 0;
    int y = 0;
};

struct Size {
    int width = 0;
    int height = 0;
};

class Window {
  public:
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    const std::string& label() const { return m_config.label; }
    const WindowConfig& config() const { return m_config; }
    GtkWindow* gtk_window() const { return m_window; }
    WebKitWebView* web_view() const { return m_view; }
    unsigned long x11_window_id() const;

    // A window configured without focus is shown without taking it.
    void show();
    void hide();
    void set_focus();
    void unminimize();
    void set_position(Position logical);
    // Hands the window to the window manager to move with the pointer while
    // the button pressed on the page stays down; does nothing once it is up.
    void start_dragging();
    Position outer_position() const;
    Position inner_position() const;
    Size outer_size() const;
    Size inner_size() const;
    double scale_factor() const;
    bool is_focused() const;
    bool is_visible() const;
    bool is_minimized() const;
    bool is_maximized() const;
    bool is_decorated() const;
    bool is_resizable() const;
    bool is_always_on_top() const { return m_config.always_on_top; }
    std::string title() const;

    // The page shown is one of the application's own.
    bool shows_own_page() const;

    // Event subscriptions the page holds, counted by event name.
    void add_listener(const std::string& event);
    void remove_listener(std::string_view event);
    void remove_listener_named(const std::string& event) { remove_listener(event); }
    bool listens(std::string_view event) const;

    // The token the bridge script of this window sends with each message.
    const std::string& bridge_token() const { return m_token; }

  private:
    friend class App;
    struct Signals;

    Window(App& app, WindowConfig config);
    // Creates the GTK window and web view; starts loading the page now, or
    // leaves it to load_page(). Fails, creating nothing, when no bridge
    // token can be drawn.
    enum class PageLoad { Now, Later };
    std::expected<void, std::string> create(void* web_context, Automation automation, PageLoad load);
    void load_page();
    // Ends the window now: the close its page was asked for, or one it asked for itself.
    void close_now();
    void forget_close_deadline();

    // Queues an event for the page's listeners, after those queued before;
    // the payload is JSON text that the page parses (never pasted into
    // script source).
    void queue_event(std::string_view event, std::string_view payload_json);
    // Hands the queued events to the page as one delivery, unless the last
    // one is still with the page: then they go when it has run
    // (page_event_queue.hpp).
    void deliver_queued_events();

    struct CancelOnRelease {
        void operator()(GCancellable* cancellable) const;
    };

    App& m_app;
    WindowConfig m_config;
    std::string m_token;
    GtkWindow* m_window = nullptr;
    WebKitWebView* m_view = nullptr;
    std::map<std::string, int, std::less<>> m_listeners;
    std::unique_ptr<detail::PageEventQueue> m_events;
    // The event deliveries of this window: a delivery that ends after the
    // window has gone finds it cancelled and touches nothing.
    std::unique_ptr<GCancellable, CancelOnRelease> m_deliveries;
    bool m_destroyed = false;
    bool m_page_requested = false;
    unsigned m_close_deadline = 0; // the main-loop source that closes a page that does not answer
    std::unique_ptr<Signals> m_signals;
};

} // namespace desktop
