#pragma once
// Test support: the desktop layer in a real web view. An application with
// one window showing a blank page of its own scheme, scripts run in that
// page with their results awaited, and a body run once the page's bridge is
// there, for tests and benchmarks. Needs a display (test_support's
// XvfbServer) and libbrotlienc.

#include "desktop/app.hpp"

#include <brotli/encode.h>
#include <expected>
#include <functional>
#include <glib.h>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>
#include <webkit2/webkit2.h>

namespace desktop::testing {

// An application context with one 800×600 "main" window showing a blank page.
inline AppContext blank_page_context(std::string identifier) {
    static const std::vector<std::uint8_t> page = [] {
        std::string_view text = "<!doctype html><title>blank</title><p>blank</p>";
        std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
        std::size_t size = out.size();
        BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                              reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
        out.resize(size);
        return out;
    }();
    static const std::vector<PageAsset> assets{{"/index.html", page}};
    AppContext context;
    context.config.identifier = std::move(identifier);
    WindowConfig window;
    window.label = "main";
    window.url = "index.html";
    window.width = 800;
    window.height = 600;
    context.config.windows = {window};
    context.assets = PageAssetTable(assets);
    return context;
}

namespace detail {

struct ScriptResult {
    bool done = false;
    std::expected<nlohmann::json, std::string> value = nullptr;
};

inline void script_finished(GObject* source, GAsyncResult* result, gpointer data) {
    auto* out = static_cast<ScriptResult*>(data);
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value) {
        char* json = jsc_value_to_json(value, 0);
        out->value = json ? nlohmann::json::parse(json, nullptr, false) : nlohmann::json(nullptr);
        g_free(json);
        g_object_unref(value);
    } else {
        out->value = std::unexpected(std::string(error ? error->message : "no result"));
        if (error)
            g_error_free(error);
    }
    out->done = true;
}

} // namespace detail

// Runs an async function body in the page and waits for its result, as
// JSON; the error's text when the script fails.
inline std::expected<nlohmann::json, std::string> run_page_script(WebKitWebView* view,
                                                                  std::string_view body) {
    detail::ScriptResult result;
    std::string text(body);
    webkit_web_view_call_async_javascript_function(view, text.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                   detail::script_finished, &result);
    while (!result.done)
        g_main_context_iteration(nullptr, TRUE);
    return result.value;
}

// The main window's view, once its page has loaded and the bridge is in it.
inline WebKitWebView* wait_for_bridge(App& app) {
    WebKitWebView* view = app.window("main")->web_view();
    while (webkit_web_view_is_loading(view) || !app.window("main")->shows_own_page())
        g_main_context_iteration(nullptr, TRUE);
    while (run_page_script(view, "return window.__KERBWISE__ !== undefined;") != nlohmann::json(true))
        g_main_context_iteration(nullptr, FALSE);
    return view;
}

using PageBody = std::function<void(App&, WebKitWebView*)>;

// Opens the page of `context` (blank_page_context, with what a test adds)
// with `handler` answering its commands, lets `prepare` set up the window,
// waits for the bridge and runs `body` in it; then ends.
// The body holds the window thread's main context as the event loop would,
// so that work other threads hand to the window thread waits for it instead
// of running on their own thread between two iterations. The error is what
// kept the application from starting.
inline std::expected<void, std::string> run_in_blank_page(AppContext context, const char* program,
                                                          CommandHandler handler, PageBody body,
                                                          PageBody prepare = {}) {
    AppBuilder builder;
    builder.invoke_handler(std::move(handler))
        .setup([&body, &prepare](App& app) -> std::expected<void, std::string> {
            g_main_context_acquire(nullptr);
            WebKitWebView* view = app.window("main")->web_view();
            if (prepare)
                prepare(app, view);
            wait_for_bridge(app);
            body(app, view);
            g_main_context_release(nullptr);
            app.exit(0);
            return {};
        });
    auto app = builder.build(std::move(context), BuildOptions{{program}, "/"});
    if (!app)
        return std::unexpected(app.error());
    if (auto ran = (*app)->run(); !ran)
        return std::unexpected(ran.error());
    return {};
}

} // namespace desktop::testing
