/*
 * Sets up the WebKit context for the application's pages and answers the requests of its page
 * scheme. create makes the private data folders, builds the context on them, then registers the
 * scheme with the host's own address as callback data, so the host must outlive the requests that
 * the context sends it. Each request returns through serve_scheme to serve, which parts the bridge
 * path from the built-in assets. The origin settled in create is the one that page_url builds on
 * and is_own_uri tests against.
 */
#include "web_context.hpp"

#include "base/log.hpp"
#include "desktop/bridge_frame.hpp"
#include "platform/local_socket.hpp"

#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

namespace desktop {

namespace {

inline constinit base::log::Target scheme_log{"desktop::page"};

std::expected<void, std::string> make_private_dir(const std::filesystem::path& dir) {
    if (auto made = platform::make_private_directory(dir); !made)
        return std::unexpected("cannot make " + dir.string() +
                               " a private folder: " + made.error().message());
    return {};
}

void serve_page(WebKitURISchemeRequest* request, const AppContext* context) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    // A null or empty path asks for the root.
    auto served = serve_asset(context->assets, path && *path ? path : "/");
    if (!served) {
        scheme_log.error("Cannot serve {}: {}", path ? path : "", served.error());
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, served.error().c_str());
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // Read before the move below, which leaves the source string without its contents.
    auto size = static_cast<gint64>(served->bytes.size());
    auto* bytes = new std::string(std::move(served->bytes));
    GInputStream* stream = g_memory_input_stream_new_from_data(bytes->data(), size, nullptr);
    // The stream neither copies nor frees the bytes, and WebKit may still read them after this
    // function returns. Tied to the stream, the string is deleted when the stream's last reference
    // goes.
    g_object_set_data_full(G_OBJECT(stream), "kw-bytes", bytes,
                           [](gpointer data) { delete static_cast<std::string*>(data); });
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
    webkit_uri_scheme_response_set_content_type(response, std::string(served->content_type).c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    // With no policy configured the header is left out, rather than sent empty.
    if (!context->config.content_security_policy.empty())
        soup_message_headers_append(headers, "Content-Security-Policy",
                                    context->config.content_security_policy.c_str());
    soup_message_headers_append(headers, "Content-Type", std::string(served->content_type).c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers); // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void serve_scheme(WebKitURISchemeRequest* request, gpointer user_data) {
    static_cast<const WebContextHost*>(user_data)->serve(request);
}

// user_data is the address of the host's m_automation_view, passed on unchanged by
// automation_started; it is not the host itself.
WebKitWebView* create_automation_view(WebKitAutomationSession*, gpointer user_data) {
    auto* host = static_cast<WebContextHost::AutomationView*>(user_data);
    return (*host)();
}

void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer user_data) {
    g_signal_connect(session, "create-web-view", G_CALLBACK(create_automation_view), user_data);
}

} // namespace

std::expected<std::unique_ptr<WebContextHost>, std::string>
WebContextHost::create(const AppContext& context, const std::filesystem::path& data_dir,
                       Automation automation, AutomationView automation_view,
                       BridgeRequests bridge_requests) {
    // The constructor is private, so std::make_unique cannot call it.
    std::unique_ptr<WebContextHost> host(new WebContextHost());
    host->m_app_context = &context;
    host->m_automation_view = std::move(automation_view);
    host->m_bridge_requests = std::move(bridge_requests);
    host->m_origin = std::string(page_origin);
    if (context.config.dev_url) {
        std::string url = *context.config.dev_url;
        // With a trailing slash kept, page_url would build double slashes and is_own_uri would
        // refuse the plain address of a page.
        while (url.ends_with('/'))
            url.pop_back();
        host->m_origin = url;
    }

    std::filesystem::path web_data = data_dir / "webview";
    // Parents come before their children. A failure here leaves m_context null, which the
    // destructor allows for.
    for (const auto& dir : {data_dir, web_data, web_data / "data", web_data / "cache"})
        if (auto made = make_private_dir(dir); !made)
            return std::unexpected(made.error());
    WebKitWebsiteDataManager* data =
        webkit_website_data_manager_new("base-data-directory", (web_data / "data").c_str(),
                                        "base-cache-directory", (web_data / "cache").c_str(), nullptr);
    host->m_context = webkit_web_context_new_with_website_data_manager(data);
    // The context holds its own reference to the data manager, so ours can go.
    g_object_unref(data);

    webkit_web_context_register_uri_scheme(host->m_context, std::string(page_scheme).c_str(), serve_scheme,
                                           host.get(), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(host->m_context);
    // Secure, so that microphone capture, audio worklets and crypto.randomUUID
    // work; CORS-enabled, for the module scripts loaded with crossorigin.
    webkit_security_manager_register_uri_scheme_as_secure(security, std::string(page_scheme).c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, std::string(page_scheme).c_str());

    if (automation == Automation::Allowed) {
        webkit_web_context_set_automation_allowed(host->m_context, TRUE);
        g_signal_connect(host->m_context, "automation-started", G_CALLBACK(automation_started),
                         &host->m_automation_view);
    }
    return host;
}

WebContextHost::~WebContextHost() {
    if (m_context)
        g_object_unref(m_context);
}

std::string WebContextHost::page_url(std::string_view page) const {
    std::string path(page);
    // "index.html" and "/index.html" give the same address.
    if (!path.starts_with('/'))
        path.insert(path.begin(), '/');
    return m_origin + path;
}

void WebContextHost::serve(WebKitURISchemeRequest* request) const {
    const char* path = webkit_uri_scheme_request_get_path(request);
    // A null path goes to serve_page too, since it cannot be compared with the bridge path.
    if (path && std::string_view(path) == bridge_path)
        m_bridge_requests(request);
    else
        serve_page(request, m_app_context);
}

bool WebContextHost::is_own_uri(std::string_view uri) const {
    if (!uri.starts_with(m_origin))
        return false;
    std::string_view rest = uri.substr(m_origin.size());
    // The prefix alone is not enough: an origin ending in :80 also begins one ending in :8080.
    // What follows must be nothing, or start a path, a query or a fragment.
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

} // namespace desktop
