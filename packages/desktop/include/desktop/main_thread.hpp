#pragma once
// The window thread: the thread that runs the GTK main loop. Window, web view
// and reply objects are only touched there; other threads post work to it.

#include <functional>

namespace desktop {

// Runs `work` on the window thread: at once when called there, else from the
// main loop as soon as it is idle.
void run_on_main_thread(std::move_only_function<void()> work);

// Always queues, even when called on the window thread (to leave a signal
// handler before the work runs).
void post_to_main_thread(std::move_only_function<void()> work);

// The calling thread is the window thread, running its main loop.
bool on_main_thread();

} // namespace desktop
