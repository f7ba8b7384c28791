/*
 * Wraps libsecret's blocking password calls so that callers get an std::expected instead of a
 * GError. The lookup, store and clear functions take the same path: they leave with NoKeyring when
 * no session bus is known, copy the key into a NUL-terminated string, make the call, and let
 * classify() sort the error. They block the calling thread, for as long as an unlock prompt stays
 * open.
 */
#include "kerbwise/secrets/keyring.hpp"

#include <cstdlib>
#include <filesystem>
#include <libsecret/secret.h>
#include <memory>

namespace kerbwise::secrets {

namespace {

// Part of what a lookup matches on, because the schema sets no flag to ignore its name: with
// another name, secrets already stored are no longer found.
constexpr const char* schema_name = "com.norvella.app.Secret";
constexpr const char* key_attribute = "key";

const SecretSchema* schema() {
    static const SecretSchema value = [] {
        // Zeroing the whole struct also ends the attribute list, which libsecret reads up to the
        // first entry without a name.
        SecretSchema made{};
        made.name = schema_name;
        made.flags = SECRET_SCHEMA_NONE;
        made.attributes[0].name = key_attribute;
        made.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return made;
    }();
    return &value;
}

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
using OwnedError = std::unique_ptr<GError, ErrorFree>;

// A bus that cannot be reached, or a bus on which nothing serves (or can be
// started to serve) secrets, is a desktop without a keyring; anything the
// keyring itself answers is its failure.
KeyringError classify(const GError* error) {
    // A refused connection arrives as a G_IO_ERROR and so counts as no keyring, which lets
    // SecretStore turn to its file; a cancelled call keeps its message as a failure.
    bool unreachable =
        error->domain == G_DBUS_ERROR || (error->domain == G_IO_ERROR && error->code != G_IO_ERROR_CANCELLED);
    if (unreachable)
        return NoKeyring{};
    return KeyringFailure{error->message};
}

} // namespace

bool session_bus_known() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address)
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return false;
    std::error_code error;
    // With XDG_RUNTIME_DIR=/run/user/1000 this tests /run/user/1000/bus. The error_code overload
    // keeps a missing path from throwing; it just gives false.
    return std::filesystem::is_socket(std::filesystem::path(runtime) / "bus", error);
}

std::expected<std::optional<std::string>, KeyringError> keyring_lookup(std::string_view key) {
    if (!session_bus_known())
        return std::unexpected(NoKeyring{});
    std::string key_text(key);
    GError* raw_error = nullptr;
    gchar* found =
        secret_password_lookup_sync(schema(), nullptr, &raw_error, key_attribute, key_text.c_str(), nullptr);
    OwnedError error(raw_error);
    if (error)
        return std::unexpected(classify(error.get()));
    // Null without an error means that no item matches, which is an answer and not a failure.
    if (!found)
        return std::optional<std::string>();
    std::optional<std::string> value(found);
    secret_password_free(found); // wipes the copy libsecret made
    return value;
}

std::expected<void, KeyringError> keyring_store(std::string_view key, std::string_view value) {
    if (!session_bus_known())
        return std::unexpected(NoKeyring{});
    std::string key_text(key);
    std::string value_text(value);
    std::string label = "Kerbwise: " + key_text;
    GError* raw_error = nullptr;
    // Storing under a key the keyring already holds replaces its value. The value passes as a C
    // string, so it would end at its first NUL; SecretStore::set refuses such values beforehand.
    gboolean stored =
        secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value_text.c_str(),
                                   nullptr, &raw_error, key_attribute, key_text.c_str(), nullptr);
    OwnedError error(raw_error);
    if (error)
        return std::unexpected(classify(error.get()));
    if (!stored)
        return std::unexpected(KeyringFailure{"The keyring did not store the secret"});
    return {};
}

std::expected<void, KeyringError> keyring_clear(std::string_view key) {
    if (!session_bus_known())
        return std::unexpected(NoKeyring{});
    std::string key_text(key);
    // The call's own result is dropped because FALSE also stands for "nothing matched"; the error
    // alone tells a failure.
    GError* raw_error = nullptr;
    (void)secret_password_clear_sync(schema(), nullptr, &raw_error, key_attribute, key_text.c_str(), nullptr);
    OwnedError error(raw_error);
    if (error)
        return std::unexpected(classify(error.get()));
    return {};
}

} // namespace kerbwise::secrets
