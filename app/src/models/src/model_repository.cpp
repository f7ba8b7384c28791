/*
 * Builds a file's download address, reading the environment on each call; an empty variable counts
 * as unset.
 */
#include "kerbwise/models/model_repository.hpp"

#include <cstdlib>

namespace kerbwise::models {

std::string model_download_address(std::string_view file) {
    const char* override_base = std::getenv(model_repository_variable);
    std::string base = override_base && *override_base ? override_base : std::string(model_repository_base);
    // A base ending in a slash would give "//resolve".
    while (base.ends_with('/'))
        base.pop_back();
    return base + "/resolve/main/" + std::string(file);
}

} // namespace kerbwise::models
