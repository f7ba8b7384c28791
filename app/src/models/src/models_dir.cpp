/*
 * Tells where the model files belong and whether an entry exists, reporting failures by value.
 */
#include "kerbwise/models/models_dir.hpp"

#include "base/data_dirs.hpp"

namespace kerbwise::models {

std::expected<std::filesystem::path, std::string> models_dir() {
    auto local = base::data_dirs::local_data_dir();
    if (!local)
        return std::unexpected(std::string(no_local_data_dir_message));
    return *local / "kerbwise" / "models";
}

bool metadata_readable(const std::filesystem::path& path) {
    std::error_code error;
    auto status = std::filesystem::status(path, error);
    // Links are followed, so a link to a missing file counts as absent.
    return !error && status.type() != std::filesystem::file_type::not_found;
}

} // namespace kerbwise::models
