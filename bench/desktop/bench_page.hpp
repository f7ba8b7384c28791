#pragma once
// The one window of the benchmarks that drive a real page: a blank page of
// our own scheme, scripts run in it with their number awaited, and the
// benchmarks run once the bridge is there.

#include "desktop/app.hpp"

#include <benchmark/benchmark.h>
#include <brotli/encode.h>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtk/gtk.h>
#include <string>
#include <string_view>
#include <vector>
#include <webkit2/webkit2.h>

namespace kerbwise::bench {

// An application context with one 800×600 "main" window showing a blank page.
inline desktop::AppContext blank_page_context(std::string identifier) {
    static const std::vector<std::uint8_t> page = [] {
        std::string_view text = "<!doctype html><title>bench</title><p>bench</p>";
        std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
        std::size_t size = out.size();
        BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                              reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data());
        out.resize(size);
        return out;
    }();
    static const std::vector<desktop::PageAsset> assets{{"/index.html", page}};
    desktop::AppContext context;
    context.config.identifier = std::move(identifier);
    desktop::WindowConfig window;
    window.label = "main";
    window.url = "index.html";
    window.width = 800;
    window.height = 600;
    context.config.windows = {window};
    context.assets = desktop::PageAssetTable(assets);
    return context;
}

namespace detail {

struct ScriptResult {
    bool done = false;
    double value = 0;
    std::string error;
};

inline void script_finished(GObject* source, GAsyncResult* result, gpointer data) {
    auto* out = static_cast<ScriptResult*>(data);
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value) {
        out->value = jsc_value_to_double(value);
        g_object_unref(value);
    } else {
        out->error = error ? error->message : "no result";
        if (error)
            g_error_free(error);
    }
    out->done = true;
}

} // namespace detail

// Runs an async function body in the page and waits for its number; a
// failing script ends the benchmark program.
inline double run_page_script(WebKitWebView* view, const char* body) {
    detail::ScriptResult result;
    webkit_web_view_call_async_javascript_function(view, body, -1, nullptr, nullptr, nullptr, nullptr,
                                                   detail::script_finished, &result);
    while (!result.done)
        g_main_context_iteration(nullptr, TRUE);
    if (!result.error.empty()) {
        std::fprintf(stderr, "page script failed: %s\n", result.error.c_str());
        std::exit(1);
    }
    return result.value;
}

// The main window's view, once its page has loaded and the bridge is in it.
inline WebKitWebView* wait_for_bridge(desktop::App& app) {
    WebKitWebView* view = app.window("main")->web_view();
    while (webkit_web_view_is_loading(view) || !app.window("main")->shows_own_page())
        g_main_context_iteration(nullptr, TRUE);
    while (run_page_script(view, "return window.__KERBWISE__ ? 1 : 0;") == 0)
        g_main_context_iteration(nullptr, FALSE);
    return view;
}

// Opens the blank page with `handler` answering its commands, lets `prepare`
// set up the window, waits for the bridge and runs the benchmarks in it; the
// program's exit status.
inline int run_benchmarks_in_page(std::string identifier, const char* program,
                                  desktop::CommandHandler handler,
                                  std::function<void(desktop::App&, WebKitWebView*)> prepare = {}) {
    desktop::AppBuilder builder;
    builder.invoke_handler(std::move(handler))
        .setup([&prepare](desktop::App& app) -> std::expected<void, std::string> {
            WebKitWebView* view = app.window("main")->web_view();
            if (prepare)
                prepare(app, view);
            wait_for_bridge(app);
            benchmark::RunSpecifiedBenchmarks();
            app.exit(0);
            return {};
        });
    auto app = builder.build(blank_page_context(std::move(identifier)),
                             desktop::BuildOptions{{program}, "/", desktop::Automation::Off});
    if (!app) {
        std::fprintf(stderr, "%s\n", app.error().c_str());
        return 1;
    }
    (void)(*app)->run();
    return 0;
}

} // namespace kerbwise::bench
