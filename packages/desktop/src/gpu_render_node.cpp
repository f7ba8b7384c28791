/*
 * Looks for a render node, such as renderD128, in the given folder. A folder that is missing or
 * cannot be read counts as having none.
 */
#include "gpu_render_node.hpp"

#include <string>

namespace desktop {

bool has_gpu_render_node(const std::filesystem::path& dri_folder) {
    std::error_code error;
    for (std::filesystem::directory_iterator it(dri_folder, error), end; !error && it != end;
         it.increment(error))
        if (it->path().filename().string().starts_with("renderD"))
            return true;
    return false;
}

} // namespace desktop
