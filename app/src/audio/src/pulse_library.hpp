/*
 * Lets code call PulseAudio functions without linking against the library. One list of function
 * names is expanded twice: here into null function pointers, and in `load_entry_points` into the
 * lookups that fill them, so the two cannot drift apart. The system headers supply only types and
 * declarations. The pointers are written inside the one-time initialisation behind
 * `load_pulse_library`, so a thread that has returned from a successful call sees them all set and
 * needs no lock to read them.
 */
#pragma once
// The sound server's client library, loaded when the microphone is first
// used rather than with the program: a start that never records does not
// pay for mapping it and its codecs. The names below are the loaded
// library's entry points, declared in this namespace so that the capture
// code calls them under their own names; they are set by `load_pulse_library`
// and must not be called before it has succeeded.

#include <expected>
#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/introspect.h>
#include <pulse/rtclock.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <string>

// The single list of entry points, where X is a macro applied to each name in turn. To use another
// function, add its name here; it must be declared by one of the headers above, or the pointer
// declaration below does not compile. Every name is required: a library that lacks just one of
// them makes the whole load fail, even if that function would never be called. The lookups run in
// list order, so the error names the first one missing.
#define KERBWISE_PULSE_ENTRY_POINTS(X)                                                                       \
    X(pa_channel_map_init_extend)                                                                            \
    X(pa_context_connect)                                                                                    \
    X(pa_context_disconnect)                                                                                 \
    X(pa_context_errno)                                                                                      \
    X(pa_context_get_server_info)                                                                            \
    X(pa_context_get_source_info_by_name)                                                                    \
    X(pa_context_get_source_info_list)                                                                       \
    X(pa_context_get_state)                                                                                  \
    X(pa_context_new)                                                                                        \
    X(pa_context_rttime_new)                                                                                 \
    X(pa_context_set_state_callback)                                                                         \
    X(pa_context_unref)                                                                                      \
    X(pa_operation_cancel)                                                                                   \
    X(pa_operation_get_state)                                                                                \
    X(pa_operation_set_state_callback)                                                                       \
    X(pa_operation_unref)                                                                                    \
    X(pa_rtclock_now)                                                                                        \
    X(pa_sample_spec_valid)                                                                                  \
    X(pa_stream_connect_record)                                                                              \
    X(pa_stream_disconnect)                                                                                  \
    X(pa_stream_drop)                                                                                        \
    X(pa_stream_get_state)                                                                                   \
    X(pa_stream_new)                                                                                         \
    X(pa_stream_peek)                                                                                        \
    X(pa_stream_set_read_callback)                                                                           \
    X(pa_stream_set_state_callback)                                                                          \
    X(pa_stream_unref)                                                                                       \
    X(pa_strerror)                                                                                           \
    X(pa_threaded_mainloop_free)                                                                             \
    X(pa_threaded_mainloop_get_api)                                                                          \
    X(pa_threaded_mainloop_lock)                                                                             \
    X(pa_threaded_mainloop_new)                                                                              \
    X(pa_threaded_mainloop_signal)                                                                           \
    X(pa_threaded_mainloop_start)                                                                            \
    X(pa_threaded_mainloop_stop)                                                                             \
    X(pa_threaded_mainloop_unlock)                                                                           \
    X(pa_threaded_mainloop_wait)                                                                             \
    X(pa_usec_to_bytes)

namespace kerbwise::audio {

// For `pa_strerror` this yields `inline decltype(&::pa_strerror) pa_strerror = nullptr;`. The `::`
// picks the function from the system header, and since decltype does not evaluate its operand, no
// link-time reference to the library arises. `inline` gives all source files that include this
// header the same variable, so one load serves them all.
#define KERBWISE_PULSE_DECLARE(name) inline decltype(&::name) name = nullptr;
// Inside this namespace an unqualified `pa_...` call finds the pointer before the global function,
// and because the name found is a variable, argument-dependent lookup does not bring the global
// function back in. Code that writes `::pa_...`, or that sits outside the namespace without naming
// it, would refer to the real function and need the library at link time.
KERBWISE_PULSE_ENTRY_POINTS(KERBWISE_PULSE_DECLARE)
#undef KERBWISE_PULSE_DECLARE

// Loads the library once, for the whole process; every later call answers
// the first one's outcome.
std::expected<void, std::string> load_pulse_library();

} // namespace kerbwise::audio
