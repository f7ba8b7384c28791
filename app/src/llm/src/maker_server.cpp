/*
 * Small helpers for calls to the maker's server: the token header, the check that an address has
 * the server's origin, and the text of a failed reply.
 */
#include "kerbwise/llm/maker_server.hpp"

#include "desktop/http_body_text.hpp"
#include "desktop/url_scope.hpp"

namespace kerbwise::llm {

desktop::HttpHeaders::value_type bearer(std::string_view token) {
    return {"Authorization", "Bearer " + std::string(token)};
}

bool on_maker_server(std::string_view url, std::string_view base_url) { return desktop::same_origin(url, base_url); }

// A body that could not be read gives empty text, leaving the caller's prefix to stand alone.
std::string failure_body_text(const desktop::HttpResponse& response) {
    return response.body_error ? std::string() : desktop::body_text(response);
}

} // namespace kerbwise::llm
