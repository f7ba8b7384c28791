/*
 * Connects three router commands to the SecretStore. Each handler is a coroutine that reads its
 * arguments, refuses at once if one is missing or of the wrong type, and otherwise packs the store
 * call into a lambda for the blocking pool. The coroutine waits for that lambda's CommandResult
 * and passes it on as the answer.
 */
#include "kerbwise/secrets/secret_store_commands.hpp"

#include "base/expected.hpp"
#include "base/json/command_args.hpp"

namespace kerbwise::secrets {

namespace {

using Services = std::shared_ptr<const SecretStoreServices>;

// The work is made apart from the co_await: g++ 12 destroys the captures of
// a temporary in a co_await expression twice.
template <class Work>
asio::awaitable<base::CommandResult> on_blocking_pool(Services services, Work work) {
    auto running = services->runtime->run_blocking(std::move(work));
    co_return co_await std::move(running);
}

// Services and arguments come by value so that they live in the coroutine's frame; references
// could dangle once it is suspended.
asio::awaitable<base::CommandResult> secret_store_set(Services services, nlohmann::json args) {
    auto key = base::json::read_command_arg<std::string>(args, "secret_store_set", "key");
    if (!key)
        co_return base::refuse(key.error());
    auto value = base::json::read_command_arg<std::string>(args, "secret_store_set", "value");
    if (!value)
        co_return base::refuse(value.error());
    // Runs on another thread, so it owns copies of the key and value and a share of the store, and
    // needs nothing from the coroutine.
    auto work = [store = services->store, key = *key, value = *value]() -> base::CommandResult {
        auto stored = store->set(key, value);
        return stored ? base::answer_null() : base::refuse(stored.error());
    };
    auto running = on_blocking_pool(services, std::move(work));
    co_return co_await std::move(running);
}

asio::awaitable<base::CommandResult> secret_store_get(Services services, nlohmann::json args) {
    auto key = base::json::read_command_arg<std::string>(args, "secret_store_get", "key");
    if (!key)
        co_return base::refuse(key.error());
    auto work = [store = services->store, key = *key]() -> base::CommandResult {
        auto found = store->get(key);
        // The inner optional becomes the JSON answer: a held secret tok gives "tok" in quotes, an
        // absent one gives null. Absence is therefore no refusal.
        return found ? base::answer(*found) : base::refuse(found.error());
    };
    auto running = on_blocking_pool(services, std::move(work));
    co_return co_await std::move(running);
}

asio::awaitable<base::CommandResult> secret_store_delete(Services services, nlohmann::json args) {
    auto key = base::json::read_command_arg<std::string>(args, "secret_store_delete", "key");
    if (!key)
        co_return base::refuse(key.error());
    auto work = [store = services->store, key = *key]() -> base::CommandResult {
        auto removed = store->remove(key);
        return removed ? base::answer_null() : base::refuse(removed.error());
    };
    auto running = on_blocking_pool(services, std::move(work));
    co_return co_await std::move(running);
}

} // namespace

// The runtime is a plain pointer that the handlers dereference, so it has to be set and to outlive
// the commands. The three handlers share one copy of the services.
std::expected<void, std::string> provide_secret_store_commands(AppCommandRouter& router,
                                                               SecretStoreServices services) {
    auto shared = std::make_shared<const SecretStoreServices>(std::move(services));
    auto bind = [&](auto body) {
        // The stored command outlives this function, hence captures by value here; the outer
        // lambda may capture by reference because it is used just below.
        return AsyncCommand([shared, body](nlohmann::json args) { return body(shared, std::move(args)); });
    };
    // A refused registration ends the function with its error, and the commands after it are not
    // provided.
    KW_TRY(router.provide("secret_store_set", bind(secret_store_set)));
    KW_TRY(router.provide("secret_store_get", bind(secret_store_get)));
    KW_TRY(router.provide("secret_store_delete", bind(secret_store_delete)));
    return {};
}

} // namespace kerbwise::secrets
