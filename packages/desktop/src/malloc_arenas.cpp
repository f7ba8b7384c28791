/*
 * Caps glibc's arena count for the whole process through mallopt.
 */
#include "malloc_arenas.hpp"

#include <malloc.h>

namespace desktop {

void share_malloc_arenas() {
    ::mallopt(M_ARENA_MAX, malloc_arena_limit);
}

} // namespace desktop
