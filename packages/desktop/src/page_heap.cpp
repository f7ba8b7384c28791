/*
 * Copies the heap settings table into the environment, entry by entry.
 */
#include "page_heap.hpp"

#include <cstdlib>

namespace desktop {

// The final 0 tells setenv not to overwrite.
void set_page_heap_growth() {
    for (const auto& setting : page_heap_settings)
        ::setenv(setting.variable, setting.value, 0);
}

} // namespace desktop
