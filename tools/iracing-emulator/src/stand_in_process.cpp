/*
 * Runs /bin/sleep for 60 seconds through a link of a chosen name, so that the process shows that
 * name and first argument. The link's temporary folder lasts only for the call, so the call waits
 * until the new command line shows.
 */
#include "iracing_emulator/stand_in_process.hpp"

#include "test_support/temp_folder.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace iracing_emulator {

std::expected<test_support::ChildProcess, std::string> start_stand_in(const std::string& name,
                                                                      std::string argument0) {
    namespace fs = std::filesystem;
    test_support::TempFolder folder("kwstandin");
    if (argument0.empty())
        argument0 = name;
    std::error_code error;
    fs::create_symlink("/bin/sleep", folder / name, error);
    if (error)
        return std::unexpected("link: " + error.message());
    auto child = test_support::ChildProcess::start(
        {argument0, "60"}, {.program = (folder / name).string(), .output = test_support::Output::inherited});
    // The kernel fills the command name and arguments late in the exec;
    // the link is done with once they show.
    auto shown = [&] {
        // Arguments in cmdline end in a zero byte, so reading up to the first one yields argument
        // zero.
        std::ifstream in("/proc/" + std::to_string(child->pid()) + "/cmdline", std::ios::binary);
        std::string first;
        std::getline(in, first, '\0');
        return first == argument0;
    };
    // Gives up after about five seconds and still returns the child; a failed start skips the
    // wait.
    for (int tries = 0; child && tries < 500 && !shown(); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return child;
}

} // namespace iracing_emulator
