#include "kerbwise/page_assets.hpp"
#include "kerbwise/startup.hpp"
#include "platform/command_line.hpp"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
    // A sign-in link carries a one-time token, and every user of the machine
    // can read a process's command line: the link is the program's alone once read.
    platform::hide_arguments(argc, argv, kerbwise::is_deep_link);
    kerbwise::run(std::move(args), kerbwise::page_assets());
}
