/*
 * Builds and checks what calls to the server share: the bearer header, the same-origin test and
 * the reading of bodies. Both body readers look at body_error before the bytes, and neither looks
 * at the status, which is the caller's to test first.
 */
#include "kerbwise/maker_server/maker_server.hpp"

#include "base/json/read.hpp"
#include "desktop/http_body_text.hpp"
#include "desktop/url_scope.hpp"

namespace kerbwise::maker_server {

desktop::HttpHeaders::value_type bearer(std::string_view token) {
    return {"Authorization", "Bearer " + std::string(token)};
}

bool on_maker_server(std::string_view url, std::string_view base_url) {
    return desktop::same_origin(url, base_url);
}

std::string failure_body_text(const desktop::HttpResponse& response) {
    return response.body_error ? std::string() : desktop::body_text(response);
}

std::expected<nlohmann::json, std::string> reply_json(const desktop::HttpResponse& response) {
    // Half a body could still parse as JSON, so a broken transfer is ruled out before parsing.
    if (response.body_error)
        return std::unexpected(*response.body_error);
    auto value = base::json::from_text<nlohmann::json>(response.body);
    if (!value)
        return std::unexpected(value.error().text());
    return std::move(*value);
}

} // namespace kerbwise::maker_server
