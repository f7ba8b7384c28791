/*
 * Keeps a JSON object of secrets on disk by reading and rewriting the whole file on each change.
 * The public methods take the object's mutex first, then use read_secrets() and, for a change,
 * replace_secrets(), which take no lock themselves and rely on the caller's. System call failures
 * become text through errno_text() and travel up as the error.
 */
#include "kerbwise/secrets/secret_file.hpp"

#include "platform/unique_fd.hpp"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace kerbwise::secrets {

namespace {

// Has to run before another system call can overwrite errno.
std::string errno_text() {
    return std::system_category().message(errno);
}

// The stored object; an absent file holds nothing.
std::expected<nlohmann::json, std::string> read_secrets(const std::filesystem::path& path) {
    // O_NOFOLLOW makes a symbolic link in the file's place an error instead of reading what it
    // points to.
    platform::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) {
        if (errno == ENOENT)
            return nlohmann::json::object();
        return std::unexpected(fmt::format("Failed to read {}: {}", path.string(), errno_text()));
    }
    std::string text;
    char buffer[4096];
    while (true) {
        // One read may return less than the buffer holds, so the loop goes on until a read gives
        // 0, the end of the file.
        ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::unexpected(fmt::format("Failed to read {}: {}", path.string(), errno_text()));
        if (got == 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    // With exceptions off, bad JSON comes back as a discarded value. An empty file ends up there
    // too, while a text such as [1] parses but fails the object test.
    auto secrets = nlohmann::json::parse(text, nullptr, false);
    if (secrets.is_discarded() || !secrets.is_object())
        return std::unexpected(fmt::format("{} does not hold a JSON object", path.string()));
    return secrets;
}

std::expected<void, std::string> write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        // A write may take part of the text: if 4 of 10 bytes go out, the next round starts at the
        // fifth.
        ssize_t written = ::write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return std::unexpected(errno_text());
        text.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

// A new file of mode 0600 whatever the umask, renamed over the old one.
std::expected<void, std::string> replace_secrets(const std::filesystem::path& path,
                                                 const nlohmann::json& secrets) {
    std::error_code created;
    std::filesystem::create_directories(path.parent_path(), created);
    if (created)
        return std::unexpected(
            fmt::format("Failed to create {}: {}", path.parent_path().string(), created.message()));
    // Process id and counter keep names apart between processes and between SecretFile objects,
    // whose mutexes do not cover each other: process 4321 starts with .secrets.json.4321-0. The
    // file lies in the target's folder because a rename cannot cross file systems.
    static std::atomic<unsigned> counter{0};
    std::filesystem::path temporary =
        path.parent_path() / fmt::format(".{}.{}-{}", path.filename().string(), ::getpid(), counter++);
    platform::UniqueFd fd(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd)
        return std::unexpected(fmt::format("Failed to create {}: {}", temporary.string(), errno_text()));
    auto written = [&]() -> std::expected<void, std::string> {
        if (::fchmod(fd.get(), 0600) != 0)
            return std::unexpected(errno_text());
        // The replace handler writes invalid UTF-8 as the replacement character, where the default
        // handler would throw.
        if (auto text =
                write_all(fd.get(), secrets.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
            !text)
            return text;
        // The content must reach the disk before the rename, or a crash could leave the final name
        // on an incomplete file.
        if (::fsync(fd.get()) != 0)
            return std::unexpected(errno_text());
        // Releasing the descriptor first keeps UniqueFd from closing it a second time, and closing
        // by hand lets a late write error still stop the rename.
        if (::close(fd.release()) != 0)
            return std::unexpected(errno_text());
        if (::rename(temporary.c_str(), path.c_str()) != 0)
            return std::unexpected(errno_text());
        return {};
    }();
    // The rename comes last, so on failure the old file is untouched and just the temporary one
    // has to go. The error is already text, so unlink changing errno does no harm.
    if (!written) {
        ::unlink(temporary.c_str());
        return std::unexpected(fmt::format("Failed to write {}: {}", path.string(), written.error()));
    }
    return {};
}

} // namespace

std::expected<std::optional<std::string>, std::string> SecretFile::get(std::string_view key) const {
    std::lock_guard lock(m_mutex);
    auto secrets = read_secrets(m_path);
    if (!secrets)
        return std::unexpected(secrets.error());
    auto found = secrets->find(key);
    // A value that is not a string reads as absent, not as an error.
    if (found == secrets->end() || !found->is_string())
        return std::optional<std::string>();
    return std::optional<std::string>(found->get<std::string>());
}

std::expected<void, std::string> SecretFile::set(std::string_view key, std::string_view value) {
    // Held from the read to the rename: otherwise two calls could start from the same content and
    // the later one would drop the other's key.
    std::lock_guard lock(m_mutex);
    // An unreadable file cannot be kept; what it held is lost either way.
    nlohmann::json secrets = read_secrets(m_path).value_or(nlohmann::json::object());
    secrets[std::string(key)] = std::string(value);
    return replace_secrets(m_path, secrets);
}

std::expected<void, std::string> SecretFile::remove(std::string_view key) {
    std::lock_guard lock(m_mutex);
    auto secrets = read_secrets(m_path);
    if (!secrets)
        return std::unexpected(secrets.error());
    // Covers an absent file as well, since it reads as an empty object; nothing is written then.
    if (secrets->erase(std::string(key)) == 0)
        return {};
    if (secrets->empty()) {
        if (::unlink(m_path.c_str()) != 0 && errno != ENOENT)
            return std::unexpected(fmt::format("Failed to remove {}: {}", m_path.string(), errno_text()));
        return {};
    }
    return replace_secrets(m_path, *secrets);
}

} // namespace kerbwise::secrets
