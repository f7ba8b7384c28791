/*
 * Holds the application together from building to shutdown. AppBuilder collects plugins and hooks
 * and build() prepares them; run() then creates the windows and stays in the GTK loop until
 * exit(). Calls from a page enter through handle_bridge_message(), which checks where they come
 * from, and dispatch() passes them to a plugin or the invoke handler, with the Responder carrying
 * the answer back. Events go the other way: emit() and emit_to() queue them, and deliver_events()
 * spreads them over windows and native listeners. A destroyed window stays in m_windows for a
 * while, marked, so lookups skip marked ones.
 */
#include "desktop/app.hpp"

#include "base/data_dirs.hpp"
#include "base/expected.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "bytes_answers.hpp"
#include "desktop/event_name.hpp"
#include "desktop/main_thread.hpp"
#include "emitted_events.hpp"
#include "malloc_arenas.hpp"
#include "page_memory.hpp"
#include "plugins/core_plugins.hpp"
#include "web_context.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <gtk/gtk.h>

namespace desktop {

namespace {

inline constinit base::log::Target app_log{"desktop"};
inline constinit base::log::Target page_log{"desktop::page"};

constexpr std::string_view plugin_prefix = "plugin:";
constexpr unsigned hidden_page_fallback_seconds = 3;

std::string command_not_found(std::string_view name) {
    return fmt::format("Command {} not found", name);
}

// A refusal of a page's content-security policy, as the page's bridge
// reports it. Addresses lose their query and fragment, which may carry a token.
void log_policy_refusal(const Window& window, const nlohmann::json& refusal) {
    // A missing or non-string field becomes empty text. Without "?" or "#" the search gives npos,
    // and substr() then keeps the whole value.
    auto text = [&](const char* key) {
        auto found = refusal.find(key);
        std::string value = found != refusal.end() && found->is_string() ? found->get<std::string>() : "";
        return value.substr(0, value.find_first_of("?#"));
    };
    auto found_line = refusal.find("lineNumber");
    int line = found_line != refusal.end() && found_line->is_number_integer() ? found_line->get<int>() : 0;
    std::string source = text("sourceFile");
    app_log.warn("Content-security policy of window {} refused {} {}{}", window.label(),
                 text("effectiveDirective"), base::text::quoted(text("blockedURI")),
                 source.empty() ? "" : fmt::format(" (in {} line {})", base::text::quoted(source), line));
}

// A warning or error line of a page's logger. The line is cut at a bound: a
// page must not fill the program's log with one entry.
void log_page_line(const Window& window, const nlohmann::json& entry) {
    constexpr std::size_t longest_line = 4096;
    // On JSON that is not an object find() gives end(), so an entry of the wrong shape is dropped
    // here without an exception.
    auto level = entry.find("level");
    auto line = entry.find("line");
    if (level == entry.end() || !level->is_string() || line == entry.end() || !line->is_string())
        return;
    std::string_view text = line->get_ref<const std::string&>();
    if (text.size() > longest_line) {
        // UTF-8 continuation bytes have the form 10xxxxxx. If byte 4096 is the second byte of a
        // character that starts at 4095, the cut moves back to 4095 and leaves the whole character
        // out.
        std::size_t cut = longest_line;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
            --cut; // not inside a character
        text = text.substr(0, cut);
    }
    // Lines of any other level are dropped.
    if (*level == "error")
        page_log.error("Page of window {}: {}", window.label(), text);
    else if (*level == "warn")
        page_log.warn("Page of window {}: {}", window.label(), text);
}

} // namespace

App::App()
    : m_emitted(std::make_shared<detail::EmittedEvents>(
          [this](const std::vector<detail::EmittedEvent>& events) { deliver_events(events); })) {}

// The timer goes first because it holds a raw pointer to this object; its id is 0 once it has
// fired. Windows refer back to the App, so they are cleared while its members still exist. The
// runtime is null when build() failed before making it.
App::~App() {
    if (m_hidden_pages_fallback)
        g_source_remove(m_hidden_pages_fallback);
    m_windows.clear();
    if (m_runtime)
        m_runtime->shutdown();
}

std::expected<std::filesystem::path, std::string> App::data_dir() const {
    auto base = base::data_dirs::local_data_dir();
    if (!base)
        return std::unexpected(std::string(base::data_dirs::no_data_dir_message));
    return *base / m_context.config.identifier;
}

// The first match wins, so the plugins that build() puts at the front take precedence over added
// ones of the same name.
Plugin* App::plugin(std::string_view name) const {
    for (const auto& plugin : m_plugins)
        if (plugin->name() == name)
            return plugin.get();
    return nullptr;
}

// Null when no live window has the label. A destroyed window that still awaits its removal is
// passed over.
Window* App::window(std::string_view label) const {
    for (const auto& window : m_windows)
        if (!window->m_destroyed && window->label() == label)
            return window.get();
    return nullptr;
}

// Returns a list of its own, so a caller's loop is not upset when m_windows changes meanwhile. The
// pointers are not owned: they last until the window is erased from m_windows.
std::vector<Window*> App::windows() const {
    std::vector<Window*> live;
    for (const auto& window : m_windows)
        if (!window->m_destroyed)
            live.push_back(window.get());
    return live;
}

// Several listeners may share one event name; each is called.
void App::listen(std::string event, NativeListener listener) {
    std::lock_guard lock(m_listeners_mutex);
    m_native_listeners.emplace(std::move(event), std::move(listener));
}

namespace {
// The payload is checked here, at the sender, so that a malformed one comes back as an error to
// the caller and never reaches a page or listener.
std::expected<void, std::string> check_event(std::string_view event, const std::string& payload_json,
                                             bool exiting) {
    if (!is_valid_event_name(event))
        return std::unexpected(invalid_event_name_message(event));
    if (!nlohmann::json::accept(payload_json))
        return std::unexpected(fmt::format("the payload of event {} is not valid JSON", event));
    if (exiting)
        return std::unexpected(std::string("the application is shutting down"));
    return {};
}
} // namespace

// Success means that the event was queued, not that anyone has received it.
std::expected<void, std::string> App::emit(std::string_view event, std::string payload_json) {
    KW_TRY(check_event(event, payload_json, m_exiting));
    m_emitted->push({std::nullopt, std::string(event), std::move(payload_json)});
    return {};
}

// The label is not looked up: with no such window the call still succeeds. Native listeners get
// the event whatever its label.
std::expected<void, std::string> App::emit_to(std::string_view label, std::string_view event,
                                              std::string payload_json) {
    KW_TRY(check_event(event, payload_json, m_exiting));
    m_emitted->push({std::string(label), std::string(event), std::move(payload_json)});
    return {};
}

// Runs on the window thread, as it touches windows. Events keep their order within the batch.
void App::deliver_events(const std::vector<detail::EmittedEvent>& events) {
    for (const auto& [only_label, event, payload] : events) {
        for (Window* window : windows())
            if (!only_label || window->label() == *only_label)
                window->queue_event(event, payload);
        // The listeners are copied and then called without the lock, so one of them may call
        // listen() itself.
        std::vector<NativeListener> native;
        {
            std::lock_guard lock(m_listeners_mutex);
            auto [first, last] = m_native_listeners.equal_range(event);
            for (auto it = first; it != last; ++it)
                native.push_back(it->second);
        }
        for (auto& listener : native)
            listener(payload);
    }
    // Handing over only after the whole batch is queued lets a page get several events in one
    // delivery.
    for (Window* window : windows())
        window->deliver_queued_events();
}

// Plugin commands are named "plugin:<plugin>|<command>": for "plugin:abc|run" the rest is
// "abc|run", the bar is at 3, and plugin "abc" gets "run". These are checked against m_acl; names
// without the prefix go to the invoke handler. A handler returns false for a command it does not
// know, and the call is then answered as not found.
void App::dispatch(std::string name, nlohmann::json args, std::string window_label, Responder responder) {
    // A handler that throws while it takes the call (memory exhausted
    // included) answers with its failure; an answer it gave stands.
    auto guarded = [](CommandCall& call, auto&& take) {
        try {
            return take();
        } catch (...) {
            // The failure is the answer, so true is returned to keep the caller from adding "not
            // found".
            call.respond(base::refuse(base::command_failed_message(call.name, std::current_exception())));
            return true;
        }
    };
    if (!std::string_view(name).starts_with(plugin_prefix)) {
        CommandCall call{std::move(name), std::move(args), std::move(window_label), std::move(responder)};
        if (!m_invoke_handler || !guarded(call, [&] { return m_invoke_handler(*this, call); }))
            call.respond(base::refuse(command_not_found(call.name)));
        return;
    }
    std::string_view key(name);
    std::string_view rest = key.substr(plugin_prefix.size());
    auto bar = rest.find('|');
    Plugin* target = bar == std::string_view::npos ? nullptr : plugin(rest.substr(0, bar));
    // An unknown command of a known plugin is reported as not found before permissions are
    // consulted. For an unknown plugin the permission check comes first, and its refusal is the
    // one the page sees.
    if (target && !target->has_command(rest.substr(bar + 1))) {
        responder.respond(base::refuse(command_not_found(name)));
        return;
    }
    if (auto allowed = m_acl.check(window_label, name); !allowed) {
        responder.respond(base::refuse(allowed.error()));
        return;
    }
    if (!target) {
        responder.respond(base::refuse(command_not_found(name)));
        return;
    }
    // The name is not moved here, unlike in the branch above: rest is a view into it, and the
    // message below needs it in full.
    CommandCall call{std::string(rest.substr(bar + 1)), std::move(args), std::move(window_label),
                     std::move(responder)};
    if (!guarded(call, [&] { return target->handle(*this, call); }))
        call.respond(base::refuse(command_not_found(name)));
}

// Parsing with exceptions off turns bad text into a discarded value, which the other overload
// refuses as malformed.
void App::handle_bridge_message(Window& window, std::string_view text, Responder responder) {
    nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
    handle_bridge_message(window, std::move(message), BridgeChannel::ScriptMessage, std::move(responder));
}

// A message is an object with the token in "t", the kind in "k" and, depending on the kind, a name
// in "n" and arguments in "a". Each path answers the responder or passes it on to dispatch().
void App::handle_bridge_message(Window& window, nlohmann::json message, BridgeChannel channel,
                                Responder responder) {
    // The types are tested first because get_ref() throws on a mismatch, and contains() comes
    // before [] because [] would insert a missing key.
    if (message.is_discarded() || !message.is_object() || !message.contains("t") ||
        !message["t"].is_string() || !message.contains("k") || !message["k"].is_string()) {
        responder.respond(base::refuse("The bridge message is malformed"));
        return;
    }
    // Only the bridge script of our own pages knows the window's token; a
    // frame or page of another origin in the same view does not.
    if (message["t"].get_ref<const std::string&>() != window.bridge_token() || !window.shows_own_page()) {
        app_log.warn("Refused a bridge message in window {} that did not come from the application's pages",
                     window.label());
        responder.respond(base::refuse("Bridge messages are only accepted from the application's own pages"));
        return;
    }
    const std::string& kind = message["k"].get_ref<const std::string&>();
    if (kind == "ready") {
        app_log.debug("Page of window {} is ready", window.label());
        responder.respond(base::answer_null());
        // Every "ready" message leads here, from reloaded pages too, so load_page() must cope with
        // a page that was already requested.
        load_hidden_pages();
        return;
    }
    if (kind == "policy-refusal") {
        log_policy_refusal(window, message.contains("a") ? message["a"] : nlohmann::json::object());
        responder.respond(base::answer_null());
        return;
    }
    if (kind == "page-log") {
        log_page_line(window, message.contains("a") ? message["a"] : nlohmann::json::object());
        responder.respond(base::answer_null());
        return;
    }
    bool named = message.contains("n") && message["n"].is_string();
    // The bytes of an answer given by script message, taken by its ticket.
    if (kind == "answer" && named && channel == BridgeChannel::PageScheme) {
        // The window's own label goes with the ticket. By script message this kind is not served
        // and ends as malformed below.
        auto bytes = m_bytes_answers->take(window.label(), message["n"].get_ref<const std::string&>());
        responder.respond(bytes ? base::answer_bytes(*bytes) : base::refuse("The answer is no longer there"));
        return;
    }
    if (kind != "invoke" || !named) {
        responder.respond(base::refuse("The bridge message is malformed"));
        return;
    }
    nlohmann::json args = message.contains("a") ? std::move(message["a"]) : nlohmann::json::object();
    dispatch(std::move(message["n"].get_ref<std::string&>()), std::move(args), window.label(),
             std::move(responder));
}

void App::load_hidden_pages() {
    for (Window* window : windows())
        window->load_page();
}

void App::window_event(Window& window, const WindowEvent& event) {
    if (m_window_event_handler)
        m_window_event_handler(*this, window, event);
}

// The handler hears of the end while the object still exists. m_destroyed must be set before this
// call, or windows() would still count this window and closing the last one would not end the
// application.
void App::window_destroyed(Window& window) {
    window_event(window, {WindowEventKind::Destroyed});
    Window* gone = &window;
    // The object goes once GTK has finished destroying the widgets.
    post_to_main_thread([this, gone] {
        // The pointer is only compared, never followed, so nothing happens if the window has
        // already left the list.
        std::erase_if(m_windows, [gone](const std::unique_ptr<Window>& w) { return w.get() == gone; });
    });
    if (windows().empty())
        exit(0);
}

// The first call decides the exit code; later ones are ignored. When no loop is running there is
// nothing to quit, and run() sees m_exiting instead.
void App::exit(int code) {
    if (m_exiting.exchange(true))
        return;
    m_exit_code = code;
    run_on_main_thread([] {
        if (gtk_main_level() > 0)
            gtk_main_quit();
    });
}

// Creates the web context, then the windows, then lets plugins and the setup hook run before the
// loop starts. Returns the exit code, or an error if any step before the loop fails.
std::expected<int, std::string> App::run() {
    // A plugin ended the start during its setup. build() then returned before initialising GTK, so
    // nothing below may run.
    if (m_start_ended)
        return *m_start_ended;
    auto dir = data_dir();
    if (!dir)
        return std::unexpected(fmt::format("error while setting up application: {}", dir.error()));
    auto host = WebContextHost::create(
        m_context, *dir, m_options.automation,
        [this]() -> WebKitWebView* {
            Window* main = window("main");
            if (!main && !m_windows.empty())
                main = m_windows.front().get();
            return main ? main->web_view() : nullptr;
        },
        [this](WebKitURISchemeRequest* request) { handle_bridge_request(request); });
    if (!host)
        return std::unexpected(fmt::format("error while setting up application: {}", host.error()));
    m_web_context = std::move(*host);
    m_bytes_answers = std::make_unique<detail::BytesAnswers>();

    for (const auto& config : m_context.config.windows) {
        // Labels must be unique, since window() finds only the first match.
        if (window(config.label))
            return std::unexpected(
                fmt::format("error while setting up application: two windows are labelled {}", config.label));
        std::unique_ptr<Window> window(new Window(*this, config));
        Window& created = *window;
        // Stored before create() runs, so that whatever this sets off can already find the window
        // by its label.
        m_windows.push_back(std::move(window));
        // Hidden windows load their pages once a shown one has sent its
        // first message: their web processes would otherwise start beside
        // the one the driver waits for.
        bool shown_first = config.visible || !m_context.config.windows.front().visible;
        if (auto made = created.create(m_web_context->context(), m_options.automation,
                                       shown_first ? Window::PageLoad::Now : Window::PageLoad::Later);
            !made)
            return std::unexpected(fmt::format("error while setting up application: {}", made.error()));
    }
    // Should no shown page ever speak, the hidden ones load all the same.
    m_hidden_pages_fallback = g_timeout_add_seconds(
        hidden_page_fallback_seconds,
        [](gpointer self) {
            auto* app = static_cast<App*>(self);
            // Returning G_SOURCE_REMOVE ends the source, so the id is cleared to keep the
            // destructor from removing it again.
            app->m_hidden_pages_fallback = 0;
            app->load_hidden_pages();
            return G_SOURCE_REMOVE;
        },
        this);
    for (const auto& plugin : m_plugins)
        plugin->windows_created(*this);
    if (m_setup)
        if (auto setup = m_setup(*this); !setup)
            return std::unexpected(fmt::format("error while setting up application: {}", setup.error()));

    m_loop_running = true;
    // An exit() during setup found no loop to quit; entering gtk_main() after it would leave the
    // program running.
    if (!m_exiting)
        gtk_main();
    m_loop_running = false;
    // Plugins shut down while the window objects still exist. The runtime keeps going until the
    // destructor.
    for (const auto& plugin : m_plugins)
        plugin->shutdown(*this);
    m_windows.clear();
    return m_exit_code;
}

AppBuilder::AppBuilder() : m_app(new App()) {}

AppBuilder& AppBuilder::plugin(std::unique_ptr<Plugin> plugin) {
    m_app->m_plugins.push_back(std::move(plugin));
    return *this;
}

AppBuilder& AppBuilder::invoke_handler(CommandHandler handler) {
    m_app->m_invoke_handler = std::move(handler);
    return *this;
}

AppBuilder& AppBuilder::setup(SetupHook hook) {
    m_app->m_setup = std::move(hook);
    return *this;
}

AppBuilder& AppBuilder::on_window_event(WindowEventHandler handler) {
    m_app->m_window_event_handler = std::move(handler);
    return *this;
}

// The steps depend on their order: the GDK backend is chosen before GTK starts, and permissions
// and the runtime are in place before any plugin is set up.
std::expected<std::unique_ptr<App>, std::string> AppBuilder::build(AppContext context, BuildOptions options) {
    std::unique_ptr<App> app = std::move(m_app);
    // A fresh App keeps the builder usable after this one is handed out.
    m_app.reset(new App());
    app->m_context = std::move(context);
    app->m_options = std::move(options);

    share_malloc_arenas();
    set_page_memory_settings();
    // Window placement, keep-above and taskbar hints need X11 (XWayland on a
    // Wayland desktop).
    gdk_set_allowed_backends("x11");

    // Each insertion goes to the front, so the final order is window plugin, event plugin, then
    // the added ones.
    app->m_plugins.insert(app->m_plugins.begin(), detail::make_event_plugin());
    app->m_plugins.insert(app->m_plugins.begin(), detail::make_window_plugin());
    std::vector<PermissionManifest> manifests = app->m_context.manifests;
    for (const auto& plugin : app->m_plugins)
        if (auto manifest = plugin->permissions())
            manifests.push_back(std::move(*manifest));
    auto acl = Acl::resolve(app->m_context.capabilities, manifests);
    if (!acl)
        return std::unexpected(acl.error());
    app->m_acl = std::move(*acl);
    app->m_runtime = std::make_unique<AsyncRuntime>();

    for (const auto& plugin : app->m_plugins) {
        if (auto setup = plugin->setup(*app); !setup)
            return std::unexpected(
                fmt::format("plugin {} failed to set up: {}", plugin->name(), setup.error()));
        // Returned as a success without a display being opened; run() then gives back the stored
        // result.
        if (app->m_start_ended)
            return app;
    }
    // Comes after the plugins' setup(), which therefore cannot count on GTK; windows_created() is
    // called once it is ready.
    if (!gtk_init_check(nullptr, nullptr))
        return std::unexpected(std::string("cannot open the display"));
    return app;
}

} // namespace desktop
