/*
 * Copies the engine settings table into the environment, entry by entry.
 */
#include "page_memory.hpp"

#include <cstdlib>

namespace desktop {

// The final 0 tells setenv not to overwrite.
void set_page_memory_settings() {
    for (const auto& setting : page_memory_settings)
        ::setenv(setting.variable, setting.value, 0);
}

} // namespace desktop
