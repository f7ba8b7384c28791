#pragma once
// Where the application keeps its secrets (the driver's session token): the
// desktop's keyring when one answers, else a file of the user's alone in the
// application's data folder. A secret moved into the keyring leaves the file.

#include "kerbwise/secrets/secret_file.hpp"

#include <atomic>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kerbwise::secrets {

inline constexpr std::string_view secret_file_name = "secrets.json";

// <local data>/kerbwise/secrets.json, or the error when no data folder is known.
std::expected<std::filesystem::path, std::string> default_secret_file();

class SecretStore {
  public:
    // Without a file (no data folder is known) only the keyring can keep secrets.
    explicit SecretStore(std::expected<std::filesystem::path, std::string> fallback_file);

    std::expected<void, std::string> set(std::string_view key, std::string_view value);
    // Nothing when neither the keyring nor the file holds the key.
    std::expected<std::optional<std::string>, std::string> get(std::string_view key);
    std::expected<void, std::string> remove(std::string_view key);

  private:
    // Says once per run that secrets go to the file.
    void note_fallback();

    // The file, or why there is none.
    std::expected<SecretFile*, std::string> file();

    std::optional<SecretFile> m_file;
    std::string m_no_file_reason;
    std::atomic<bool> m_fallback_noted{false};
};

} // namespace kerbwise::secrets
