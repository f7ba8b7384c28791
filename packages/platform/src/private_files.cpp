/*
 * Creates folders and files with private modes and narrows the modes of those already there. One
 * folder is checked and narrowed by its path; the contents of a folder are walked through open
 * descriptors, going on after a failure and reporting the first one at the end. New files are
 * created empty, and the two functions for them differ only in whether an existing file is an
 * error.
 */
#include "platform/private_files.hpp"

#include "platform/local_socket.hpp"
#include "platform/unique_fd.hpp"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

std::error_code last_error() {
    return std::error_code(errno, std::system_category());
}

struct CloseFolder {
    void operator()(DIR* folder) const { ::closedir(folder); }
};

// Narrows what is in the open folder `fd` (which it takes over), then
// each folder below it. The first failure is kept in `first_error`.
void narrow_entries(UniqueFd fd, std::error_code& first_error) {
    auto keep = [&first_error](std::error_code error) {
        if (!first_error)
            first_error = error;
    };
    // fdopendir() takes the descriptor over only when it succeeds. On failure `fd` still owns and
    // closes it, which is why the release comes after the check.
    std::unique_ptr<DIR, CloseFolder> folder(::fdopendir(fd.get()));
    if (!folder) {
        keep(last_error());
        return;
    }
    fd.release(); // the stream owns it now
    const int at = ::dirfd(folder.get());
    while (true) {
        // readdir() returns null both at the end and on failure; only errno tells them apart, so
        // it is cleared before each call.
        errno = 0;
        const dirent* entry = ::readdir(folder.get());
        if (!entry) {
            if (errno != 0)
                keep(last_error());
            return;
        }
        std::string_view name(entry->d_name);
        if (name == "." || name == "..")
            continue;
        struct stat info{};
        if (::fstatat(at, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT) // gone meanwhile: nothing to narrow
                keep(last_error());
            continue;
        }
        // The fchmodat() below follows links, so without this it would change the link's target,
        // which may lie outside the folder.
        if (S_ISLNK(info.st_mode))
            continue;
        if (S_ISDIR(info.st_mode)) {
            // Opened without following, so a folder swapped for a link meanwhile is not entered.
            UniqueFd below(::openat(at, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!below) {
                keep(last_error());
                continue;
            }
            // The mask 07777 takes in the setuid, setgid and sticky bits, so a folder that differs
            // only in those is set again too.
            if ((info.st_mode & 07777) != private_folder_mode &&
                ::fchmod(below.get(), private_folder_mode) != 0)
                keep(last_error());
            narrow_entries(std::move(below), first_error);
            continue;
        }
        // Keeps the owner's bits and adds none: 0644 becomes 0600, and 0755 becomes 0700, so a
        // program stays executable.
        const mode_t narrowed = info.st_mode & S_IRWXU;
        if ((info.st_mode & 07777) != narrowed && ::fchmodat(at, entry->d_name, narrowed, 0) != 0)
            keep(last_error());
    }
}

} // namespace

std::expected<void, std::error_code> make_private_directory(const std::filesystem::path& path) {
    std::error_code error;
    std::filesystem::create_directories(path, error);
    if (error)
        return std::unexpected(error);
    // create_directories() also succeeds when the folder was already there, so its kind, owner and
    // mode are checked here. With lstat(), a link at the path counts as not a directory.
    struct stat info{};
    if (::lstat(path.c_str(), &info) != 0)
        return std::unexpected(last_error());
    if (!S_ISDIR(info.st_mode))
        return std::unexpected(std::make_error_code(std::errc::not_a_directory));
    if (info.st_uid != own_user_id())
        return std::unexpected(std::make_error_code(std::errc::permission_denied));
    if ((info.st_mode & 07777) != private_folder_mode && ::chmod(path.c_str(), private_folder_mode) != 0)
        return std::unexpected(last_error());
    return {};
}

// The mode of `folder` itself is left as it is; only what lies below it is narrowed.
std::expected<void, std::error_code> make_contents_private(const std::filesystem::path& folder) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd)
        return std::unexpected(last_error());
    std::error_code first_error;
    narrow_entries(std::move(fd), first_error);
    if (first_error)
        return std::unexpected(first_error);
    return {};
}

// A name already taken counts as success, and what is there keeps its contents and mode.
std::expected<void, std::error_code> create_private_file(const std::filesystem::path& path) {
    auto created = create_new_private_file(path);
    if (!created && created.error() != std::errc::file_exists)
        return created;
    return {};
}

// O_EXCL makes the check and the creation one step, so of two callers only one succeeds; the other
// gets file_exists.
std::expected<void, std::error_code> create_new_private_file(const std::filesystem::path& path) {
    UniqueFd fd(
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, private_file_mode));
    if (!fd)
        return std::unexpected(last_error());
    return {};
}

} // namespace platform
