// The application's side of a daemon start as a process of its own, which
// ends as soon as the daemon is started: it holds a file open without
// close-on-exec (a descriptor any child could inherit), starts the daemon
// through the plugin's daemon_spawn and prints the answer.
//
//   daemon_spawner <folder of the application> <file to hold open>

#include "activity_store/plugin/activity_command_handler.hpp"

#include <asio/thread_pool.hpp>
#include <cstdio>
#include <fcntl.h>
#include <future>

int main(int argc, char** argv) {
    using namespace activity_store;
    if (argc != 3)
        return 2;
    if (::open(argv[2], O_RDONLY) < 0)
        return 2;
    asio::thread_pool runtime(2);
    auto state = std::make_shared<plugin::ActivityStoreState>(
        plugin::ActivityStoreState{std::make_shared<plugin::StoreSlot>(),
                                   std::make_shared<plugin::CoordinatorSlot>(), AppKind::Kerbwise});
    plugin::DaemonCommandOptions daemon;
    daemon.search.own_executable = std::filesystem::path(argv[1]) / "kerbwise";
    plugin::ActivityCommandHandler handler(state, runtime.get_executor(), daemon);
    std::promise<base::CommandResult> answered;
    handler.invoke_activity_command("daemon_spawn", nlohmann::json::object(),
                                    [&answered](base::CommandResult result) { answered.set_value(result); });
    auto answer = answered.get_future().get();
    std::printf("%s\n", answer ? answer->c_str() : ("error: " + answer.error()).c_str());
    std::fflush(stdout);
    runtime.stop();
    runtime.join();
    return answer ? 0 : 1;
}
