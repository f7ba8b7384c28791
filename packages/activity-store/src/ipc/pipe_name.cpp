/*
 * Works out where the socket lies: in the directory named by XDG_RUNTIME_DIR, or else in a private
 * folder below the roaming data directory. Without either, the path is nullopt and the display
 * text is empty.
 */
#include "activity_store/ipc/pipe_name.hpp"

#include "base/data_dirs.hpp"

#include <cstdlib>

namespace activity_store::ipc {

std::optional<std::filesystem::path> socket_path() {
    // An empty or relative value counts as unset.
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/')
        return std::filesystem::path(runtime) / pipe_name;
    if (auto data = base::data_dirs::roaming_data_dir())
        return *data / "Orbel" / private_folder_name / pipe_name;
    return std::nullopt;
}

std::string pipe_display_name() {
    auto path = socket_path();
    return path ? path->string() : std::string();
}

} // namespace activity_store::ipc
