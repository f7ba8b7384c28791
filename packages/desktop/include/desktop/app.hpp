#pragma once
// The application: its plugins, managed state, windows, command bridge,
// events and exit. Built once by AppBuilder; its event loop runs on the main
// thread, which is then the window thread.

#include "desktop/app_context.hpp"
#include "desktop/async_runtime.hpp"
#include "desktop/command_call.hpp"
#include "desktop/permissions.hpp"
#include "desktop/plugin.hpp"
#include "desktop/window.hpp"

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

typedef struct _WebKitURISchemeRequest WebKitURISchemeRequest;

namespace desktop {

class WebContextHost;
namespace detail {
class BytesAnswers;
class EmittedEvents;
struct EmittedEvent;
} // namespace detail

// The microphones a page may open: the system's, or WebKit's built-in
// stand-in (a tone), which hides the system's.
enum class CaptureDevices { System, StandIn };

struct BuildOptions {
    std::vector<std::string> argv; // the program path first
    std::string working_directory;
    Automation automation = Automation::Off;
    // Only a test's --automation start may ask for the stand-in.
    CaptureDevices capture_devices = CaptureDevices::System;
};

using SetupHook = std::function<std::expected<void, std::string>(App&)>;
using WindowEventHandler = std::function<void(App&, Window&, const WindowEvent&)>;
using NativeListener = std::function<void(std::string_view payload_json)>;

class App {
  public:
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    const AppContext& context() const { return m_context; }
    const BuildOptions& options() const { return m_options; }
    AsyncRuntime& runtime() { return *m_runtime; }
    const Acl& acl() const { return m_acl; }

    // The application's own folder for framework data: <local data>/<identifier>.
    std::expected<std::filesystem::path, std::string> data_dir() const;

    template <class T>
    void manage(std::shared_ptr<T> state) {
        m_states[std::type_index(typeid(T))] = std::move(state);
    }
    template <class T>
    std::shared_ptr<T> state() const {
        auto found = m_states.find(std::type_index(typeid(T)));
        return found == m_states.end() ? nullptr : std::static_pointer_cast<T>(found->second);
    }

    Plugin* plugin(std::string_view name) const;
    template <class P>
    P* plugin_of_type() const {
        for (const auto& plugin : m_plugins)
            if (auto* typed = dynamic_cast<P*>(plugin.get()))
                return typed;
        return nullptr;
    }

    // Window thread only.
    Window* window(std::string_view label) const;
    std::vector<Window*> windows() const;

    // Sends an event to every window whose page listens and to native
    // listeners. The payload must be JSON text. Callable from any thread;
    // each page gets its events in the order emitted, those emitted close
    // together in one delivery (emitted_events.hpp, page_event_queue.hpp).
    std::expected<void, std::string> emit(std::string_view event, std::string payload_json);
    std::expected<void, std::string> emit_to(std::string_view label, std::string_view event,
                                             std::string payload_json);
    void listen(std::string event, NativeListener listener);

    // Runs one call through the bridge's rules: application commands to the
    // invoke handler, "plugin:x|y" through the ACL to plugin x. Window thread.
    void dispatch(std::string name, nlohmann::json args, std::string window_label, Responder responder);

    // Ends the event loop with `code`; from any thread.
    void exit(int code);
    // For a plugin setup that ends the start (a second instance).
    void end_start(int code) { m_start_ended = code; }
    std::optional<int> start_ended() const { return m_start_ended; }

    // Creates the windows, runs the plugins' and the application's setup and
    // the event loop; answers the exit code, or the error that ended the start.
    std::expected<int, std::string> run();

  private:
    friend class AppBuilder;
    friend class Window;
    App();

    void window_event(Window& window, const WindowEvent& event);
    void load_hidden_pages();
    void window_destroyed(Window& window);
    void deliver_events(const std::vector<detail::EmittedEvent>& events);

    // A bridge message, by script message (JSON text, answered with text)
    // or over the page scheme (bytes_frame.hpp, answered with bytes where
    // the answer is bytes). Both pass the same guards: the window's token,
    // the application's own page, the command's permission.
    enum class BridgeChannel { ScriptMessage, PageScheme };
    void handle_bridge_message(Window& window, std::string_view text, Responder responder);
    void handle_bridge_message(Window& window, nlohmann::json message, BridgeChannel channel,
                               Responder responder);
    // A request to the page scheme's bridge path (bridge_request.cpp).
    void handle_bridge_request(WebKitURISchemeRequest* request);

    AppContext m_context;
    BuildOptions m_options;
    std::unique_ptr<AsyncRuntime> m_runtime;
    std::vector<std::unique_ptr<Plugin>> m_plugins;
    std::map<std::type_index, std::shared_ptr<void>> m_states;
    CommandHandler m_invoke_handler;
    SetupHook m_setup;
    WindowEventHandler m_window_event_handler;
    Acl m_acl;
    std::unique_ptr<WebContextHost> m_web_context;
    std::unique_ptr<detail::BytesAnswers> m_bytes_answers;
    std::shared_ptr<detail::EmittedEvents> m_emitted;
    std::vector<std::unique_ptr<Window>> m_windows;
    std::mutex m_listeners_mutex;
    std::multimap<std::string, NativeListener, std::less<>> m_native_listeners;
    std::optional<int> m_start_ended;
    std::atomic<bool> m_exiting{false};
    std::atomic<bool> m_loop_running{false};
    unsigned m_hidden_pages_fallback = 0; // the GLib source that loads hidden pages unasked
    int m_exit_code = 0;
};

class AppBuilder {
  public:
    AppBuilder();
    AppBuilder& plugin(std::unique_ptr<Plugin> plugin);
    template <class T>
    AppBuilder& manage(std::shared_ptr<T> state) {
        m_app->manage(std::move(state));
        return *this;
    }
    AppBuilder& invoke_handler(CommandHandler handler);
    AppBuilder& setup(SetupHook hook);
    AppBuilder& on_window_event(WindowEventHandler handler);

    // Resolves the permissions, sets up the plugins in order and opens the
    // display. A plugin may end the start during its setup (start_ended()).
    std::expected<std::unique_ptr<App>, std::string> build(AppContext context, BuildOptions options);

  private:
    std::unique_ptr<App> m_app;
};

} // namespace desktop
