/*
 * Connects the page's commands to the live service. The plugin owns the service from the creation
 * of the windows until shutdown; commands are answered from its newest sample, while completed
 * laps travel the other way, from the service's thread to the main window.
 */
#include "kerbwise/sim_bridge_plugin/sim_bridge_plugin.hpp"

#include "desktop/app.hpp"
#include "kerbwise/sim_bridge_plugin/log.hpp"

namespace kerbwise::sim_bridge_plugin {

namespace {

// The two records of get_extended_telemetry written as one object.
std::string extended_answer(const LiveData& data) {
    // {"a":1} and {"b":2} become {"a":1,"b":2}. Both records must write at least one field, or the
    // comma would leave invalid JSON.
    std::string telemetry = base::json::to_json(data.telemetry);
    std::string extra = base::json::to_json(data.extended);
    telemetry.pop_back(); // '}'
    telemetry += ',';
    telemetry.append(extra, 1); // without '{'
    return telemetry;
}

class SimBridgePlugin final : public desktop::Plugin {
  public:
    explicit SimBridgePlugin(LiveSimServiceOptions options) : m_options(std::move(options)) {}

    std::string_view name() const override { return plugin_name; }

    // The service starts once there is a window to announce laps to.
    void windows_created(desktop::App& app) override {
        // The callback holds app by reference and runs on the service's thread, so app must
        // outlive the service. A failed announcement is logged and the lap is not sent again.
        m_service = std::make_unique<LiveSimService>(m_options, [&app](const LapCompleted& lap) {
            if (auto sent = app.emit_to("main", lap_completed_event, base::json::to_json(lap)); !sent)
                sim_bridge_log.warn("Lap {} not announced: {}", lap.lap_number, sent.error());
        });
    }

    bool handle(desktop::App&, desktop::CommandCall& call) override {
        // The service is null before the windows exist and after shutdown, which answer_command
        // accepts. An unknown name returns false with the call left unanswered.
        auto answer = answer_command(m_service.get(), call.name);
        if (!answer)
            return false;
        call.respond(std::move(*answer));
        return true;
    }

    // Destroying the service joins its thread, so no lap is announced after this returns.
    void shutdown(desktop::App&) override { m_service.reset(); }

  private:
    LiveSimServiceOptions m_options;
    std::unique_ptr<LiveSimService> m_service;
};

} // namespace

std::optional<base::CommandResult> answer_command(const LiveSimService* service, std::string_view command) {
    if (command == "get_available_sims")
        return base::answer(service ? service->available_sims()
                                    : std::vector<LiveSimEntry>{{"iracing", false, std::nullopt}});
    auto answer = [&](auto&& read) -> base::CommandResult {
        // Holding the shared pointer keeps this sample alive while it is written out, even if the
        // worker publishes a newer one meanwhile.
        auto data = service ? service->data() : nullptr;
        if (!data)
            return base::refuse(std::string(not_connected_message));
        return read(*data);
    };
    if (command == "get_session")
        return answer([](const LiveData& d) { return base::answer(d.session); });
    if (command == "get_telemetry")
        return answer([](const LiveData& d) { return base::answer(d.telemetry); });
    if (command == "get_extended_telemetry")
        return answer([](const LiveData& d) { return base::CommandResult(extended_answer(d)); });
    if (command == "get_standings")
        return answer([](const LiveData& d) { return base::answer(d.standings); });
    if (command == "get_extras")
        return answer([](const LiveData& d) { return base::answer(d.extras); });
    return std::nullopt;
}

std::unique_ptr<desktop::Plugin> init_sim_bridge_plugin(LiveSimServiceOptions options) {
    return std::make_unique<SimBridgePlugin>(std::move(options));
}

} // namespace kerbwise::sim_bridge_plugin
