#pragma once
// Secrets kept in one file readable by the user alone (mode 0600), for a
// desktop without a keyring: a JSON object of key to value. Every change
// writes a new file beside the old one and renames it over, so a crash
// leaves either the old or the new content, never a half.

#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kerbwise::secrets {

class SecretFile {
  public:
    explicit SecretFile(std::filesystem::path path) : m_path(std::move(path)) {}

    const std::filesystem::path& path() const { return m_path; }

    std::expected<std::optional<std::string>, std::string> get(std::string_view key) const;
    std::expected<void, std::string> set(std::string_view key, std::string_view value);
    // The file goes when its last key does.
    std::expected<void, std::string> remove(std::string_view key);

  private:
    std::filesystem::path m_path;
    mutable std::mutex m_mutex;
};

} // namespace kerbwise::secrets
