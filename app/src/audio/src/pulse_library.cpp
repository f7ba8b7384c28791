/*
 * Opens the PulseAudio client library at run time, points the namespace's function pointers at its
 * entry points, and keeps the outcome of that one attempt for every caller.
 */
#include "pulse_library.hpp"

#include <dlfcn.h>

namespace kerbwise::audio {

namespace {

constexpr const char* library_name = "libpulse.so.0";

std::expected<void, std::string> load_entry_points() {
    // RTLD_NOW makes an unresolvable library fail here rather than at a later call into it.
    void* library = ::dlopen(library_name, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return std::unexpected("the sound server's client library cannot be loaded: " +
                               std::string(::dlerror()));
// Stops at the first name that is missing; pointers resolved before it stay set although the load
// as a whole has failed.
#define KERBWISE_PULSE_RESOLVE(name)                                                                         \
    name = reinterpret_cast<decltype(name)>(::dlsym(library, #name));                                        \
    if (!name)                                                                                               \
        return std::unexpected(std::string("the sound server's client library has no ") + #name);
    KERBWISE_PULSE_ENTRY_POINTS(KERBWISE_PULSE_RESOLVE)
#undef KERBWISE_PULSE_RESOLVE
    return {}; // the library stays loaded until the process ends
}

} // namespace

std::expected<void, std::string> load_pulse_library() {
    // Threads that arrive during the first load wait for it to finish. A failure is kept as well,
    // so nothing is retried within the process.
    static const std::expected<void, std::string> loaded = load_entry_points();
    return loaded;
}

} // namespace kerbwise::audio
