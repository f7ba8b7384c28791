#include "desktop/glib_log.hpp"
#include "desktop/main_thread.hpp"
#include "desktop/plugins/deep_link_plugin.hpp"
#include "desktop/plugins/gamepad_plugin.hpp"
#include "desktop/plugins/global_shortcut_plugin.hpp"
#include "desktop/plugins/http_plugin.hpp"
#include "desktop/plugins/shell_plugin.hpp"
#include "desktop/plugins/single_instance_plugin.hpp"
#include "desktop/plugins/store_plugin.hpp"
#include "desktop/plugins/updater_plugin.hpp"
#include "kerbwise/activity_store_plugin.hpp"
#include "kerbwise/audio/pulse_audio_input.hpp"
#include "kerbwise/audio/recorder_commands.hpp"
#include "kerbwise/command_router.hpp"
#include "kerbwise/config/app_config.hpp"
#include "kerbwise/event_sink.hpp"
#include "kerbwise/http_request_command.hpp"
#include "kerbwise/iracing/iracing_commands.hpp"
#include "kerbwise/llm/llm_commands.hpp"
#include "kerbwise/log.hpp"
#include "kerbwise/models/model_commands.hpp"
#include "kerbwise/secrets/secret_store_commands.hpp"
#include "kerbwise/session_db_commands.hpp"
#include "kerbwise/session_token_commands.hpp"
#include "kerbwise/sim_bridge_plugin/sim_bridge_plugin.hpp"
#include "kerbwise/sim_process_commands.hpp"
#include "kerbwise/startup.hpp"
#include "kerbwise/transcriber/engine_program.hpp"
#include "kerbwise/transcriber/local_transcriber.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <pthread.h>
#include <unistd.h>

namespace kerbwise {

namespace {

constexpr int fatal_exit_code = 101;
constexpr std::size_t context_stack_bytes = 8 * 1024 * 1024;
constexpr std::chrono::milliseconds finish_limit{2000};

[[noreturn]] void end_process(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    // Worker threads may still be inside a network request; the process ends
    // without unwinding them.
    std::_Exit(code);
}

[[noreturn]] void fatal(std::string_view message) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    end_process(fatal_exit_code);
}

struct ContextJob {
    desktop::PageAssetTable assets;
    std::optional<desktop::AppContext> context;
};

void* build_context(void* data) {
    auto* job = static_cast<ContextJob*>(data);
    job->context = config::generate_app_context(job->assets);
    return nullptr;
}

// The context is built on a thread of its own with an 8 MiB stack, not on
// the main thread, whose stack is whatever the process was given: 1 MiB on
// the system this start-up was designed for, `ulimit -s` here, which a user
// may have lowered. Building the context needs far less today; a stack of a
// known size keeps the start from depending on that limit as the
// configuration grows.
desktop::AppContext generate_context_on_large_stack(desktop::PageAssetTable assets) {
    ContextJob job{assets, std::nullopt};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, context_stack_bytes);
    pthread_t thread;
    int created = pthread_create(&thread, &attributes, build_context, &job);
    pthread_attr_destroy(&attributes);
    if (created != 0)
        fatal("unable to create thread with 8MiB stack");
    pthread_join(thread, nullptr);
    if (!job.context)
        fatal("error while building the generated application context");
    return std::move(*job.context);
}

std::string working_directory() {
    std::error_code error;
    auto path = std::filesystem::current_path(error);
    return error ? std::string() : path.string();
}

} // namespace

void run(std::vector<std::string> args, desktop::PageAssetTable assets) {
    // Logging: one stream on standard output; GLib, GTK and WebKit join it.
    base::log::install("info", base::log::FilterParsing::WholeOrDefault);
    desktop::route_glib_log();

    // A test's WebDriver start; never part of the arguments the system sees.
    auto automation = std::erase(args, std::string("--automation")) > 0 ? desktop::Automation::Allowed
                                                                        : desktop::Automation::Off;

    // The modules' commands, each module with its own state; the
    // assistant's and the statistics' need an HTTP client.
    if (auto available = desktop::HttpClient::available(); !available)
        fatal("error while building the application state: " + available.error());
    auto router = std::make_shared<AppCommandRouter>();
    auto registered = [](std::expected<void, std::string> provided) {
        if (!provided)
            fatal("error while registering commands: " + provided.error());
    };
    auto session_token = std::make_shared<SessionToken>();
    auto pending_deep_link = make_pending_deep_link();
    registered(provide_session_token_commands(*router, session_token, pending_deep_link));
    auto session_database = std::make_shared<database::DatabaseSlot>();
    registered(provide_session_db_commands(*router, session_database));
    registered(provide_http_commands(*router, {std::string(config::server_base_url())}));
    registered(provide_sim_process_commands(*router));
    registered(llm::provide_llm_commands(*router,
                                         llm::AssistantSettings{std::string(config::server_base_url()),
                                                                std::string(config::elevenlabs_voice_id())},
                                         session_token));
    registered(
        iracing::provide_iracing_commands(*router, {std::string(config::server_base_url())}, session_token));

    // A sign-in link a second start handed over becomes the deep-link
    // plugin's current link, which a page asks for whenever it loads; it is
    // forgotten at sign-out, so that a link handed over while the driver was
    // signed in never signs in whoever comes next.
    auto deep_link = std::make_unique<desktop::DeepLinkPlugin>();
    session_token->copies.push_back([plugin = deep_link.get()]() -> asio::awaitable<void> {
        desktop::post_to_main_thread([plugin] { plugin->forget_current(); });
        co_return;
    });

    // The builder: the plugins in the order they are set up (single instance
    // first, so that a second start ends before anything else starts), the
    // state, the router and the hooks.
    desktop::AppBuilder builder;
    builder
        .plugin(std::make_unique<desktop::SingleInstancePlugin>(
            [pending_deep_link](desktop::App& app, const std::vector<std::string>& argv, const std::string&) {
                single_instance_callback(app, pending_deep_link, argv);
            }))
        .plugin(std::make_unique<desktop::ShellPlugin>())
        .plugin(std::make_unique<desktop::HttpPlugin>())
        .plugin(std::make_unique<desktop::StorePlugin>())
        .plugin(std::move(deep_link))
        .plugin(std::make_unique<desktop::GlobalShortcutPlugin>())
        .plugin(std::make_unique<desktop::UpdaterPlugin>())
        .plugin(init_activity_store_plugin(activity_store::AppKind::Kerbwise))
        .plugin(sim_bridge_plugin::init_sim_bridge_plugin())
        // A wheel button reaches the page while the simulator has the focus.
        .plugin(std::make_unique<desktop::GamepadPlugin>())
        .invoke_handler([router](desktop::App& app, desktop::CommandCall& call) {
            return router->invoke(app.runtime(), call);
        })
        .manage(session_database)
        .setup(setup_app)
        .on_window_event(handle_window_event);

    // The application's fixed context.
    desktop::AppContext context = generate_context_on_large_stack(assets);

    // Build: a second start ends here, inside the single-instance setup.
    // A test's start records through WebKit's stand-in microphone, unless
    // the test brings a sound server of its own (KERBWISE_CAPTURE_DEVICES=system).
    const char* capture = std::getenv("KERBWISE_CAPTURE_DEVICES");
    auto capture_devices =
        automation == desktop::Automation::Allowed && !(capture && std::string_view(capture) == "system")
            ? desktop::CaptureDevices::StandIn
            : desktop::CaptureDevices::System;
    desktop::BuildOptions options{args, working_directory(), automation, capture_devices};
    auto app = builder.build(std::move(context), std::move(options));
    if (!app)
        fatal("error while running application: " + app.error());

    // Commands whose bodies emit events or use the runtime's pools get the
    // built application; no call reaches the router before the loop runs.
    auto events = app_event_sink(**app);
    // Local transcription reads the recording the recorder keeps, and a new
    // recording cancels a transcription still running. Nothing of the speech
    // engine is loaded until the first init_local_transcriber starts its process.
    audio::RecorderState recorder;
    auto transcriber = std::make_shared<transcriber::LocalTranscriber>(transcriber::TranscriberServices{
        &(*app)->runtime(), transcriber::engine_program_beside_this_program(), recorder.kept});
    audio::RecorderServices recorder_services{audio::make_pulse_audio_input(), events, &(*app)->runtime()};
    recorder_services.recording_starts = [transcriber] { transcriber->cancel_running(); };
    registered(audio::provide_audio_commands(*router, std::move(recorder_services), recorder));
    registered(transcriber::provide_transcriber_commands(*router, transcriber));
    registered(models::provide_model_commands(*router, models::ModelServices{events, &(*app)->runtime()}));
    registered(secrets::provide_secret_store_commands(
        *router,
        {std::make_shared<secrets::SecretStore>(secrets::default_secret_file()), &(*app)->runtime()}));

    // Windows, setup hook, event loop.
    auto code = (*app)->run();
    if (!code)
        fatal("error while running application: " + code.error());
    finish_run(**app, finish_limit);
    end_process(*code);
}

} // namespace kerbwise
