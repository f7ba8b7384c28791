/*
 * Joins the activity store to the desktop application as a plugin. At setup the store receives the
 * application's executor and a way to hand over its state, both through a small host adapter.
 * Later calls are matched against the configured command names: a match is answered with a
 * refusal, and other names are left for someone else to handle.
 */
#include "kerbwise/activity_store_plugin.hpp"

#include "kerbwise/config/app_config.hpp"

#include "activity_store/plugin/setup_activity_store.hpp"

#include "desktop/app.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace kerbwise {

namespace {

// The application as the store's setup sees it: its runtime and its managed state.
class AppHost final : public activity_store::plugin::PluginHost {
public:
    explicit AppHost(desktop::App& app) : m_app(app) {}
    asio::any_io_executor executor() override { return m_app.runtime().executor(); }
    void manage(std::shared_ptr<activity_store::plugin::ActivityStoreState> state) override {
        m_app.manage(std::move(state));
    }

private:
    desktop::App& m_app;
};

class ActivityStorePlugin final : public desktop::Plugin {
public:
    explicit ActivityStorePlugin(activity_store::AppKind kind) : m_kind(kind) {}

    std::string_view name() const override { return activity_store::plugin::plugin_name; }

    std::expected<void, std::string> setup(desktop::App& app) override {
        // The adapter ends with this function, so the store must not keep a reference to it; state
        // meant to last goes through manage.
        AppHost host(app);
        activity_store::plugin::setup_activity_store(host, m_kind);
        return {};
    }

    bool handle(desktop::App&, desktop::CommandCall& call) override {
        auto commands = config::activity_store_commands();
        // False means the call has not been answered, so it must be returned before respond is
        // used.
        if (std::find(commands.begin(), commands.end(), call.name) == commands.end())
            return false;
        call.respond(base::refuse(fmt::format(
            "Command {} is not available yet: the activity store commands are not part of this build", call.name)));
        return true;
    }

private:
    activity_store::AppKind m_kind;
};

} // namespace

std::unique_ptr<desktop::Plugin> init_activity_store_plugin(activity_store::AppKind kind) {
    return std::make_unique<ActivityStorePlugin>(kind);
}

} // namespace kerbwise
