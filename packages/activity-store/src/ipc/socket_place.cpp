/*
 * Chooses the socket's path together with the owner of its folder. The runtime directory is tried
 * first and belongs to the session; the fallback is a private folder inside orbel_folder, which
 * belongs to the daemon. The path and text forms both derive from socket_place, so they agree, and
 * the text is empty when no place is found.
 */
#include "activity_store/ipc/socket_place.hpp"

#include "activity_store/orbel_folder.hpp"
#include "base/data_dirs.hpp"

namespace activity_store::ipc {

std::optional<SocketPlace> socket_place() {
    if (auto runtime = base::data_dirs::runtime_dir())
        return SocketPlace{*runtime / socket_name, SocketPlace::FolderOwner::Session};
    if (auto orbel = orbel_folder())
        return SocketPlace{*orbel / private_folder_name / socket_name, SocketPlace::FolderOwner::Daemon};
    return std::nullopt;
}

std::optional<std::filesystem::path> socket_path() {
    if (auto place = socket_place())
        return std::move(place->path);
    return std::nullopt;
}

std::string socket_path_text() {
    auto path = socket_path();
    return path ? path->string() : std::string();
}

} // namespace activity_store::ipc
