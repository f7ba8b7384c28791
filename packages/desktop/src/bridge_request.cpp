// The page scheme's side of the bridge: a POST of the page's bridge to
// `bridge_path` carries a call with byte arguments (bridge_frame.hpp), or
// asks for a bytes answer by its ticket. It passes the guards of every
// bridge message, and a bytes answer goes back as the response's body.

#include "base/log.hpp"
#include "bridge_answer.hpp"
#include "desktop/app.hpp"
#include "desktop/bridge_frame.hpp"
#include "web_context.hpp"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

namespace desktop {

namespace {

inline constinit base::log::Target bridge_log{"desktop::bridge"};

void refuse_request(WebKitURISchemeRequest* request, const char* why) {
    GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, why);
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
}

// The request's whole body, or nothing when it is larger than a frame may be.
std::optional<std::string> read_body(WebKitURISchemeRequest* request) {
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    std::string body;
    if (!stream)
        return body;
    // The page's bytes are already in this process: reading them blocks no
    // longer than copying them does.
    char buffer[64 * 1024];
    bool whole = true;
    while (true) {
        gssize got = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
        if (got <= 0) {
            whole = got == 0;
            break;
        }
        body.append(buffer, static_cast<std::size_t>(got));
        if (body.size() > max_bridge_frame_bytes) {
            whole = false;
            break;
        }
    }
    g_object_unref(stream);
    if (!whole)
        return std::nullopt;
    return body;
}

// Finishes the request with the answer: its bytes as they are, any other
// answer as the bridge's JSON envelope.
void finish_with_answer(WebKitURISchemeRequest* request, const std::string& origin,
                        base::CommandResult result) {
    bool bytes = result && base::is_bytes_answer(*result);
    auto* body = new std::string(bytes ? std::string(base::bytes_of_answer(*result))
                                       : detail::answer_envelope(result));
    auto size = static_cast<gint64>(body->size());
    GInputStream* stream = g_memory_input_stream_new_from_data(body->data(), size, nullptr);
    g_object_set_data_full(G_OBJECT(stream), "kw-bytes", body,
                           [](gpointer data) { delete static_cast<std::string*>(data); });
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    const char* type = bytes ? "application/octet-stream" : "application/json";
    webkit_uri_scheme_response_set_content_type(response, type);
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", type);
    soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin.c_str());
    soup_message_headers_append(headers, "Cache-Control", "no-store");
    webkit_uri_scheme_response_set_http_headers(response, headers); // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

} // namespace

void App::handle_bridge_request(WebKitURISchemeRequest* request) {
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    Window* from = nullptr;
    for (Window* window : windows())
        if (window->web_view() == view)
            from = window;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
    const char* origin = headers ? soup_message_headers_get_one(headers, "Origin") : nullptr;
    // A navigation, a link or a resource of the page never reaches the
    // bridge; a request of another origin is not even read.
    if (!from || !method || std::string_view(method) != "POST" ||
        (origin && std::string_view(origin) != m_web_context->origin() &&
         std::string_view(origin) != page_origin)) {
        bridge_log.warn(
            "Refused a request to the bridge path that did not come from a page of the application");
        refuse_request(request, "Bridge messages are only accepted from the application's own pages");
        return;
    }
    auto body = read_body(request);
    auto message =
        body ? decode_bridge_frame(*body) : std::unexpected(std::string("The bridge message is too large"));
    body.reset();
    g_object_ref(request);
    Responder responder([request, origin = m_web_context->origin()](base::CommandResult result) {
        finish_with_answer(request, origin, std::move(result));
        g_object_unref(request);
    });
    if (!message) {
        responder.respond(base::refuse(message.error()));
        return;
    }
    handle_bridge_message(*from, std::move(*message), BridgeChannel::PageScheme, std::move(responder));
}

} // namespace desktop
