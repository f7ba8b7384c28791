#pragma once
// Benchmarks in a real window: runs an async function body in the page and
// waits for the number it returns (a page script that fails ends the run).

#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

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
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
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

inline double run_page_script(WebKitWebView* view, const std::string& body) {
    detail::PageScriptResult result;
    webkit_web_view_call_async_javascript_function(view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                                   detail::page_script_finished, &result);
    while (!result.done)
        g_main_context_iteration(nullptr, TRUE);
    if (!result.error.empty()) {
        std::fprintf(stderr, "page script failed: %s\n", result.error.c_str());
        std::exit(1);
    }
    return result.value;
}

} // namespace kerbwise::bench
