// telvane-pipe: sends one request to the running daemon and prints the
// response's JSON text.

#include "activity_store/ipc/socket_place.hpp"
#include "pipe_client/pipe_client.hpp"

#include <cstdio>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view usage = R"(usage: telvane-pipe [--socket PATH] [REQUEST | -]

Sends REQUEST (JSON text; standard input for "-" or when absent) to the
telvane daemon in one frame and prints the response. The socket is
$XDG_RUNTIME_DIR/orbel-telvane, else run/orbel-telvane in the Orbel data
folder, unless --socket names another.

  telvane-pipe '{"type":"GetStatus"}'
  telvane-pipe '["ListSessions",{"limit":5}]'
  telvane-pipe '{"type":"GetSessionActivities","payload":{"session_id":"sess_..."}}'

Exit status: 0 when a response came, 1 when the daemon could not be
reached or closed the connection, 2 for bad usage.
)";

int fail(const std::string& message, int status) {
    std::fprintf(stderr, "telvane-pipe: %s\n", message.c_str());
    return status;
}

} // namespace

// Settles the request text and the socket path first, then does one connect and one request.
// Statuses: 0 for a response frame of whatever content, since its text is not looked into, 1 for a
// failed path lookup, connection or exchange, and 2 for a surplus argument.
int main(int argc, char** argv) {
    std::string socket;
    std::optional<std::string> request; // standard input when absent or "-"
    bool positional_seen = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fwrite(usage.data(), 1, usage.size(), stdout);
            return 0;
        }
        // The bound check keeps argv[++i] inside the argument list; the increment also makes the
        // loop skip the path.
        if (arg == "--socket" && i + 1 < argc) {
            socket = argv[++i];
        } else if (!positional_seen) {
            // Kept apart from `request` because "-" leaves `request` empty yet uses up the one
            // positional place: `- X` ends in the usage text and status 2.
            positional_seen = true;
            if (arg != "-")
                request = std::string(arg);
        } else {
            std::fwrite(usage.data(), 1, usage.size(), stderr);
            return 2;
        }
    }
    // Reads standard input to its end, so at a terminal it waits for end of input. An empty
    // argument still counts as a request and does not lead here.
    if (!request)
        request.emplace().assign(std::istreambuf_iterator<char>(std::cin), {});
    // The default path is looked up only without --socket, so a named socket works even where no
    // default can be found.
    if (socket.empty()) {
        auto path = activity_store::ipc::socket_path();
        if (!path)
            return fail("no socket path: set XDG_RUNTIME_DIR or XDG_DATA_HOME, or give --socket", 1);
        socket = path->string();
    }

    auto client = pipe_client::PipeClient::connect(socket);
    if (!client)
        return fail(client.error(), 1);
    // The 30 seconds start once the request is written and cover the whole response.
    auto response = client->request(*request, std::chrono::seconds(30));
    if (!response)
        return fail(response.error(), 1);
    std::printf("%s\n", response->c_str());
    return 0;
}
