#pragma once
// The desktop's keyring through the Secret Service (libsecret): one secret
// per key, in the default collection, under the application's own schema.
//
// Each call either has the keyring's answer, tells that no keyring answered
// (no session bus, or nothing serving secrets on it), or fails with the
// keyring's own error (a refused unlock, a keyring that broke off).

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kerbwise::secrets {

struct NoKeyring {};
struct KeyringFailure {
    std::string message;
};
using KeyringError = std::variant<NoKeyring, KeyringFailure>;

// Whether a session bus is known without starting one: its address in the
// environment, or the user's bus socket in the runtime folder. GLib would
// otherwise launch a bus of its own that outlives the application.
bool session_bus_known();

std::expected<std::optional<std::string>, KeyringError> keyring_lookup(std::string_view key);
std::expected<void, KeyringError> keyring_store(std::string_view key, std::string_view value);
// Removing a key the keyring does not hold succeeds.
std::expected<void, KeyringError> keyring_clear(std::string_view key);

} // namespace kerbwise::secrets
