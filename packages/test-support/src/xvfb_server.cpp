#include "test_support/xvfb_server.hpp"

#include <poll.h>
#include <unistd.h>

namespace test_support {

XvfbServer::XvfbServer(const std::filesystem::path& log_file) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0)
        return;
    // -noreset: the display lives on when its last client goes, as a test
    // may end one program and start the next.
    if (auto server = ChildProcess::start({"Xvfb", "-displayfd", std::to_string(pipe_fds[1]), "-screen", "0",
                                           "1280x1024x24", "-nolisten", "tcp", "-noreset"},
                                          {.environment = current_environment(), .log_file = log_file}))
        m_server.emplace(std::move(*server));
    ::close(pipe_fds[1]);
    std::string number;
    pollfd wait{pipe_fds[0], POLLIN, 0};
    while (::poll(&wait, 1, 20000) == 1) {
        char c;
        if (::read(pipe_fds[0], &c, 1) != 1 || c == '\n')
            break;
        number += c;
    }
    ::close(pipe_fds[0]);
    if (!number.empty())
        m_name = ":" + number;
}

} // namespace test_support
