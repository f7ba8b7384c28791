/*
 * Hands work to the thread that runs GLib's default main context; each Work lives on the heap
 * until GLib calls destroy.
 */
#include "desktop/main_thread.hpp"

#include <glib.h>
#include <memory>

namespace desktop {

namespace {
using Work = std::move_only_function<void()>;

gboolean run_once(gpointer data) {
    (*static_cast<Work*>(data))();
    return G_SOURCE_REMOVE;
}

void destroy(gpointer data) {
    delete static_cast<Work*>(data);
}
} // namespace

void run_on_main_thread(Work work) {
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_once, new Work(std::move(work)), destroy);
}

// Always queues, whereas run_on_main_thread may run the work before it returns.
void post_to_main_thread(Work work) {
    GSource* source = g_idle_source_new();
    // Idle sources start at a lower priority.
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, run_once, new Work(std::move(work)), destroy);
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

bool on_main_thread() {
    return g_main_context_is_owner(g_main_context_default());
}

} // namespace desktop
