// Any frame body through the daemon's request reader: a request or an error
// text, never a crash, however deep or long the input.

#include "activity_store/ipc/daemon_request.hpp"
#include "activity_store/ipc/daemon_response.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    auto request = activity_store::ipc::parse_request(body);
    if (request) {
        (void)activity_store::ipc::debug_text(*request);
    } else {
        // What the client is answered: the error's text, written as a response.
        std::string text = request.error().text();
        if (text.empty() || !request.error().position)
            __builtin_trap();
        (void)activity_store::ipc::serialize_response(activity_store::ipc::response::Error{text});
    }
    return 0;
}
