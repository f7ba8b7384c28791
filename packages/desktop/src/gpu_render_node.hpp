#pragma once
// Whether this machine has a GPU to draw the pages with: a DRM render node
// ("renderD128", ...) under /dev/dri. Without one, Mesa answers every GL call
// with its software rasteriser.

#include <filesystem>

namespace desktop {

bool has_gpu_render_node(const std::filesystem::path& dri_folder = "/dev/dri");

} // namespace desktop
