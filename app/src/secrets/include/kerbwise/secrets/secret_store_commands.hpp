#pragma once
// The secret store's commands: secret_store_set {key, value},
// secret_store_get {key} (the value or null) and secret_store_delete {key}.
// The keyring may take its time (or ask the user to unlock it), so the work
// runs on the blocking pool.

#include "desktop/async_runtime.hpp"
#include "kerbwise/command_router.hpp"
#include "kerbwise/secrets/secret_store.hpp"

#include <memory>

namespace kerbwise::secrets {

struct SecretStoreServices {
    std::shared_ptr<SecretStore> store;
    desktop::AsyncRuntime* runtime = nullptr;
};

std::expected<void, std::string> provide_secret_store_commands(AppCommandRouter& router,
                                                               SecretStoreServices services);

} // namespace kerbwise::secrets
