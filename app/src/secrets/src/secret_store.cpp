/*
 * Chooses between the keyring and the file for each call, so a keyring that appears or goes away
 * during a run is noticed. NoKeyring leads on to the file, whereas a keyring that answers with a
 * failure ends the call with that failure. Reads and removals also look in the file when the
 * keyring did answer, because a secret may still lie there from a time without one.
 */
#include "kerbwise/secrets/secret_store.hpp"

#include "base/data_dirs.hpp"
#include "base/expected.hpp"
#include "kerbwise/secrets/keyring.hpp"
#include "kerbwise/secrets/log.hpp"

#include <fmt/format.h>

namespace kerbwise::secrets {

namespace {

bool no_keyring(const KeyringError& error) {
    return std::holds_alternative<NoKeyring>(error);
}

// Call it after no_keyring() has said false: std::get throws when the variant holds NoKeyring.
std::string refusal(std::string_view what, const KeyringError& error) {
    return fmt::format("The keyring refused to {} the secret: {}", what,
                       std::get<KeyringFailure>(error).message);
}

} // namespace

std::expected<std::filesystem::path, std::string> default_secret_file() {
    auto local = base::data_dirs::local_data_dir();
    if (!local)
        return std::unexpected(std::string(base::data_dirs::no_data_dir_message));
    return *local / "kerbwise" / secret_file_name;
}

SecretStore::SecretStore(std::expected<std::filesystem::path, std::string> fallback_file) {
    // Exactly one side is filled, the file or the reason. The file is built in place because its
    // mutex makes it impossible to move.
    if (fallback_file)
        m_file.emplace(std::move(*fallback_file));
    else
        m_no_file_reason = std::move(fallback_file).error();
}

std::expected<SecretFile*, std::string> SecretStore::file() {
    if (!m_file)
        return std::unexpected(m_no_file_reason);
    // Points into this store, so it must not be kept beyond the store's life.
    return &*m_file;
}

void SecretStore::note_fallback() {
    // exchange() hands back the old flag, so of several threads arriving together just the first
    // one logs.
    if (m_file && !m_fallback_noted.exchange(true))
        secrets_log.warn("No keyring answered; secrets are kept in {} (readable by this user only)",
                         m_file->path().string());
}

std::expected<void, std::string> SecretStore::set(std::string_view key, std::string_view value) {
    // Neither the keyring's C interface nor a token carries a NUL.
    if (value.find('\0') != std::string_view::npos)
        return std::unexpected(std::string("A secret cannot contain a NUL character"));
    auto stored = keyring_store(key, value);
    if (stored) {
        // A copy the file kept from a run without a keyring goes.
        if (m_file)
            if (auto removed = m_file->remove(key); !removed)
                secrets_log.warn("Could not remove the file copy of secret {}: {}", key, removed.error());
        return {};
    }
    // A refused unlock must not send the secret to the plain file.
    if (!no_keyring(stored.error()))
        return std::unexpected(refusal("store", stored.error()));
    note_fallback();
    auto* fallback = KW_TRY(file());
    return fallback->set(key, value);
}

std::expected<std::optional<std::string>, std::string> SecretStore::get(std::string_view key) {
    auto found = keyring_lookup(key);
    // Two layers: the first test asks whether the keyring answered, the second whether it holds
    // the key.
    if (found && *found)
        return std::move(*found);
    if (!found && !no_keyring(found.error()))
        return std::unexpected(refusal("read", found.error()));
    if (!found)
        note_fallback();
    // Also with a keyring: the secret may have been stored while none answered.
    if (!m_file && found)
        return std::optional<std::string>();
    // Without a keyring and without a file, the caller gets the constructor's reason as the error.
    auto* fallback = KW_TRY(file());
    return fallback->get(key);
}

std::expected<void, std::string> SecretStore::remove(std::string_view key) {
    auto cleared = keyring_clear(key);
    // Stops before the file is touched, so after a refusal a copy there is still present.
    if (!cleared && !no_keyring(cleared.error()))
        return std::unexpected(refusal("remove", cleared.error()));
    // The keyring's success is the whole answer when there is no file; file() would turn it into
    // an error.
    if (!m_file && cleared)
        return {};
    auto* fallback = KW_TRY(file());
    return fallback->remove(key);
}

} // namespace kerbwise::secrets
