#pragma once
// The one window of the benchmarks that drive a real page: the desktop
// layer's blank page (its test support), scripts run in it with their number
// awaited, and the benchmarks run once the bridge is there.

#include "desktop/app.hpp"
#include "support/blank_page.hpp"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <webkit2/webkit2.h>

namespace kerbwise::bench {

using desktop::testing::blank_page_context;
using desktop::testing::wait_for_bridge;

// Runs an async function body in the page and waits for its number; a
// failing script ends the benchmark program.
inline double run_page_script(WebKitWebView* view, const char* body) {
    auto result = desktop::testing::run_page_script(view, body);
    if (!result || !result->is_number()) {
        std::fprintf(stderr, "page script failed: %s\n",
                     result ? ("it answered " + result->dump()).c_str() : result.error().c_str());
        std::exit(1);
    }
    return result->get<double>();
}

// Opens the page of `context` (blank_page_context, with what a benchmark
// adds) with `handler` answering its commands, lets `prepare` set up the
// window, waits for the bridge and runs the benchmarks in it; the program's
// exit status.
inline int run_benchmarks_in_page(desktop::AppContext context, const char* program,
                                  desktop::CommandHandler handler, desktop::testing::PageBody prepare = {}) {
    auto ran = desktop::testing::run_in_blank_page(
        std::move(context), program, std::move(handler),
        [](desktop::App&, WebKitWebView*) { benchmark::RunSpecifiedBenchmarks(); }, std::move(prepare));
    if (!ran) {
        std::fprintf(stderr, "%s\n", ran.error().c_str());
        return 1;
    }
    return 0;
}

} // namespace kerbwise::bench
