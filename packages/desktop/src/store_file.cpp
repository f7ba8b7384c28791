/*
 * Loads and saves a store as one JSON object in a file. Loading turns a missing file into an empty
 * store and sets aside content that is not an object, while other read failures are returned to
 * the caller. Saving writes a complete temporary file, flushes it and renames it over the old one,
 * so readers find either the old or the new content.
 */
#include "desktop/store_file.hpp"

#include "base/log.hpp"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

namespace desktop {

namespace {

inline constinit base::log::Target store_log{"desktop::store"};

// Takes its reason from errno, so call it straight after the failed operation, before another call
// can change it.
std::string system_error(std::string_view what, const std::filesystem::path& file) {
    return fmt::format("cannot {} {}: {}", what, file.string(), std::strerror(errno));
}

// Closes on every way out.
struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0)
            ::close(fd);
    }
};

// A write may store fewer bytes than asked, so the written part is cut off the front until nothing
// is left. An interrupted call is repeated; empty text succeeds without a write.
std::expected<void, std::string> write_all(int fd, std::string_view text, const std::filesystem::path& file) {
    while (!text.empty()) {
        ssize_t wrote = ::write(fd, text.data(), text.size());
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0)
            return std::unexpected(system_error("write", file));
        text.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return {};
}

} // namespace

std::expected<nlohmann::ordered_json, std::string> load_store_file(const std::filesystem::path& file) {
    std::string text;
    {
        Descriptor in{::open(file.c_str(), O_RDONLY | O_CLOEXEC)};
        if (in.fd < 0) {
            // A store that was never saved is normal and starts empty. Other failures must not
            // look like that, or existing values would seem to be gone.
            if (errno == ENOENT)
                return nlohmann::ordered_json::object();
            return std::unexpected(system_error("read", file));
        }
        char buffer[65536];
        while (true) {
            ssize_t got = ::read(in.fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return std::unexpected(system_error("read", file));
            if (got == 0)
                break;
            text.append(buffer, static_cast<std::size_t>(got));
        }
    }
    // With exceptions turned off, broken JSON gives a discarded value, which is not an object.
    // Damaged text, an empty file and valid JSON such as [1,2] therefore all take the path below.
    auto parsed = nlohmann::ordered_json::parse(text, nullptr, false);
    if (parsed.is_object())
        return parsed;
    auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    std::filesystem::path aside = file;
    aside += fmt::format(".damaged-{}", seconds);
    std::error_code error;
    std::filesystem::rename(file, aside, error);
    // If the file cannot be moved, loading fails instead of returning an empty store, because a
    // later save would overwrite the content.
    if (error)
        return std::unexpected(fmt::format("store {} holds no JSON object and cannot be kept aside: {}",
                                           file.string(), error.message()));
    store_log.warn("Store {} held no JSON object; kept it as {} and started the store empty", file.string(),
                   aside.filename().string());
    return nlohmann::ordered_json::object();
}

std::expected<void, std::string> save_store_file(const std::filesystem::path& file,
                                                 const nlohmann::ordered_json& values) {
    std::filesystem::path folder = file.parent_path();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        return std::unexpected(fmt::format("cannot create {}: {}", folder.string(), error.message()));
    // Placed beside the target because a rename replaces a file in one step only within the same
    // file system. The process id keeps two processes from writing to the same temporary file.
    std::filesystem::path temporary = file;
    temporary += fmt::format(".{}.tmp", ::getpid());
    {
        // Mode 0600 gives access to the owner alone, and the rename carries that over to the
        // store.
        Descriptor out{::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600)};
        if (out.fd < 0)
            return std::unexpected(system_error("create", temporary));
        auto written = write_all(out.fd, values.dump(), temporary);
        // The data must reach the disk before the rename; otherwise a power loss could leave the
        // new name on incomplete content.
        if (written && ::fsync(out.fd) != 0)
            written = std::unexpected(system_error("flush", temporary));
        if (!written) {
            std::filesystem::remove(temporary, error);
            return written;
        }
    }
    std::filesystem::rename(temporary, file, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return std::unexpected(fmt::format("cannot replace {}: {}", file.string(), error.message()));
    }
    // The rename itself is on the disk once the folder is.
    Descriptor dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    // The result is not checked: the new file is already in place, so the save counts as done.
    if (dir.fd >= 0)
        ::fsync(dir.fd);
    return {};
}

} // namespace desktop
