/*
 * Makes WebKit's asynchronous script call look like a plain function. run_page_script passes a
 * result on its own stack to the call and turns the default main context until
 * page_script_finished has filled it in. one_window_context supplies the application context for
 * such a page, held in memory as Brotli data. Scripts must be run from the thread that owns the
 * GTK main loop.
 */
#pragma once
// Benchmarks in a real window: an application context of one window "main"
// showing a blank page of our own, and running an async function body in
// that page, waiting for the number it returns (a page script that fails
// ends the run).

#include "desktop/app_context.hpp"

#include <brotli/encode.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace kerbwise::bench {

namespace detail {

struct PageScriptResult {
    bool done = false;
    double value = 0;
    std::string error;
};

inline void page_script_finished(GObject* source, GAsyncResult* result, gpointer data) {
    auto* out = static_cast<PageScriptResult*>(data);
    GError* error = nullptr;
    // Yields either a value, which is ours to unref, or null with the error set.
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value) {
        // Converts as JavaScript does, so a body that returns undefined gives NaN and not an
        // error.
        out->value = jsc_value_to_double(value);
        g_object_unref(value);
    } else {
        out->error = error ? error->message : "no result";
        if (error)
            g_error_free(error);
    }
    // Set last, as it ends the loop in run_page_script.
    out->done = true;
}

} // namespace detail

inline double run_page_script(WebKitWebView* view, const std::string& body) {
    detail::PageScriptResult result;
    webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                   detail::page_script_finished, &result);
    // TRUE blocks until an event arrives instead of spinning. Other sources are dispatched
    // meanwhile, so window and message handlers can run inside this call. The loop also keeps the
    // result alive for as long as the callback may write to it.
    while (!result.done)
        g_main_context_iteration(nullptr, TRUE);
    if (!result.error.empty()) {
        std::fprintf(stderr, "page script failed: %s\n", result.error.c_str());
        std::exit(1);
    }
    return result.value;
}

inline desktop::AppContext one_window_context(std::string identifier) {
    // Compressed once, on the first call, and shared by later ones.
    static const std::vector<std::uint8_t> page = [] {
        std::string_view text = "<!doctype html><title>bench</title><p>bench</p>";
        std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
        // Goes in as the buffer's capacity and comes out as the compressed length, to which the
        // buffer is then cut.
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

} // namespace kerbwise::bench
