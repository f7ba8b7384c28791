/*
 * Builds a POSIX object name from a slash, the environment's prefix if set, and the given name.
 */
#include "platform/object_name.hpp"

#include <cstdlib>

namespace platform {

std::string posix_object_name(std::string_view windows_name) {
    std::string name = "/";
    if (const char* prefix = std::getenv(std::string(object_prefix_variable).c_str()))
        name += prefix;
    name += windows_name;
    return name;
}

} // namespace platform
