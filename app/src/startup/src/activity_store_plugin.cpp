/*
 * Adapts the activity store's setup and command handler to the application's plugin interface.
 * During setup a short-lived AppHost lends the store the application's executor and passes the
 * state it creates on to the application. The same state then goes into the command handler, which
 * answers calls from that point on.
 */
#include "kerbwise/activity_store_plugin.hpp"

#include "activity_store/plugin/activity_command_handler.hpp"
#include "activity_store/plugin/setup_activity_store.hpp"
#include "desktop/app.hpp"
#include "kerbwise/config/app_config.hpp"

#include <optional>

namespace kerbwise {

namespace {

// The application as the store's setup sees it: its runtime and its managed state.
class AppHost final : public activity_store::plugin::PluginHost {
  public:
    explicit AppHost(desktop::App& app) : m_app(app) {}
    asio::any_io_executor executor() override { return m_app.runtime().executor(); }
    void manage(std::shared_ptr<activity_store::plugin::ActivityStoreState> state) override {
        // The copy comes first because the move below empties the parameter. It lets setup hand
        // the handler the very state the application manages.
        m_state = state;
        m_app.manage(std::move(state));
    }

    std::shared_ptr<activity_store::plugin::ActivityStoreState> state() const { return m_state; }

  private:
    desktop::App& m_app;
    std::shared_ptr<activity_store::plugin::ActivityStoreState> m_state;
};

class ActivityStorePlugin final : public desktop::Plugin {
  public:
    ActivityStorePlugin(activity_store::AppKind kind, activity_store::plugin::DaemonCommandOptions daemon)
        : m_kind(kind), m_daemon(std::move(daemon)) {}

    std::string_view name() const override { return activity_store::plugin::plugin_name; }

    std::expected<void, std::string> setup(desktop::App& app) override {
        AppHost host(app);
        activity_store::plugin::setup_activity_store(host, m_kind);
        // The handler exists only from here on, since it needs the state that the store's setup
        // passed to the host.
        m_handler.emplace(host.state(), app.runtime().executor(), m_daemon);
        return {};
    }

    // Depends on the command name alone, so it answers the same before and after setup.
    bool has_command(std::string_view command) const override {
        return activity_store::plugin::activity_command_mode(command).has_value();
    }

    bool handle(desktop::App&, desktop::CommandCall& call) override {
        if (!m_handler)
            return false;
        // The arguments are moved out of the call, and the callback holds its own copy of the
        // responder, so answering does not depend on the call object.
        return m_handler->invoke_activity_command(call.name, std::move(call.args),
                                                  [responder = call.responder](base::CommandResult result) {
                                                      responder.respond(std::move(result));
                                                  });
    }

  private:
    activity_store::AppKind m_kind;
    activity_store::plugin::DaemonCommandOptions m_daemon;
    std::optional<activity_store::plugin::ActivityCommandHandler> m_handler;
};

} // namespace

std::unique_ptr<desktop::Plugin> init_activity_store_plugin(activity_store::AppKind kind) {
    activity_store::plugin::DaemonCommandOptions daemon;
    daemon.search.development_build = config::development_build();
    return std::make_unique<ActivityStorePlugin>(kind, std::move(daemon));
}

} // namespace kerbwise
