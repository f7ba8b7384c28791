/*
 * Looks for a newer application version, downloads it and verifies its minisign signature; the
 * install commands end in a refusal. UpdaterPlugin reads the endpoint and public key from the
 * configuration and runs each command on a blocking thread against one shared Updater. check() has
 * to come first, since it records the offer that download() fetches, and download() sets the flag
 * that install() looks at. Both are guarded by m_mutex, which is not held during network traffic.
 */
#include "desktop/plugins/updater_plugin.hpp"

#include "base/json/read.hpp"
#include "base/json/write.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "desktop/app.hpp"
#include "desktop/http_client.hpp"
#include "desktop/minisign.hpp"
#include "desktop/url_scope.hpp"

#include <array>
#include <fmt/format.h>

namespace desktop {

namespace {

inline constinit base::log::Target updater_log{"desktop::updater"};

constexpr std::array<std::string_view, 4> updater_commands{"check", "download", "install",
                                                           "download_and_install"};

// What check() reports to the page. The JSON names differ from the members in places:
// current_version is sent as "currentVersion", and the manifest's "pub_date" and "notes" leave as
// "date" and "body".
struct UpdateAnswer {
    bool available = true;
    std::string current_version;
    std::string version;
    std::optional<std::string> date;
    std::optional<std::string> body;
};

constexpr auto record_description(std::type_identity<UpdateAnswer>) {
    using base::json::field;
    return base::json::record<UpdateAnswer>(
        "Update", field<&UpdateAnswer::available>("available"),
        field<&UpdateAnswer::current_version>("currentVersion"), field<&UpdateAnswer::version>("version"),
        field<&UpdateAnswer::date>("date"), field<&UpdateAnswer::body>("body"));
}

} // namespace

constexpr auto record_description(std::type_identity<UpdateManifest>) {
    using base::json::field;
    return base::json::record<UpdateManifest>(
        "UpdateManifest", field<&UpdateManifest::version>("version"), field<&UpdateManifest::notes>("notes"),
        field<&UpdateManifest::pub_date>("pub_date"), field<&UpdateManifest::url>("url"),
        field<&UpdateManifest::signature>("signature"));
}

// Accepts a manifest only if its version parses as a semantic version and its address as http or
// https. check() relies on the first when it dereferences the parsed version without a test.
std::expected<UpdateManifest, std::string> parse_update_manifest(std::string_view json) {
    auto manifest = base::json::from_text<UpdateManifest>(json);
    if (!manifest)
        return std::unexpected(manifest.error().text());
    if (!SemanticVersion::parse(manifest->version))
        return std::unexpected(fmt::format("invalid version {}", manifest->version));
    if (!parse_http_url(manifest->url))
        return std::unexpected(std::string("the update's address is not an http or https address"));
    return std::move(*manifest);
}

namespace {

// Holds redirects to the same test as the manifest's address, so a redirect cannot lead to a kind
// of address the manifest itself could not name.
std::expected<void, std::string> check_redirect(std::string_view url) {
    if (!parse_http_url(url))
        return std::unexpected(fmt::format("refused a redirect to {}", url));
    return {};
}

HttpClientOptions check_options() {
    HttpClientOptions options;
    options.total_timeout = page_request_deadline;
    options.max_body_bytes = page_response_max_bytes;
    options.redirect_check = check_redirect;
    return options;
}

// Sets a size limit of its own and leaves total_timeout at its default, so the deadline for page
// requests is not applied to a large download.
HttpClientOptions download_options() {
    HttpClientOptions options;
    options.max_body_bytes = update_download_max_bytes;
    options.redirect_check = check_redirect;
    return options;
}

// The last segment of the offered address's path.
std::string offered_file_name(std::string_view url) {
    auto parsed = parse_http_url(url);
    if (!parsed)
        return {};
    // For the path "/dl/app.bin" the last slash is at 3, so the name starts at 4: "app.bin". A
    // path ending in a slash gives an empty name, and one without a slash is returned whole,
    // because npos + 1 wraps to 0.
    return parsed->path.substr(parsed->path.rfind('/') + 1);
}

} // namespace

// Ties a signature to this offer, so that a genuine signature made for another release or file
// does not pass. Both fields are compared as exact text, and a missing field counts as a mismatch.
// The trusted comment proves nothing until it has been verified, so callers do that first.
std::expected<void, std::string> check_signature_names_offer(const MinisignSignature& signature,
                                                             const UpdateManifest& offer) {
    if (trusted_comment_field(signature, "version") != std::optional<std::string_view>(offer.version))
        return std::unexpected(fmt::format("the signature is not for version {}", offer.version));
    std::string file = offered_file_name(offer.url);
    if (trusted_comment_field(signature, "file") != std::optional<std::string_view>(file))
        return std::unexpected(fmt::format("the signature is not for the file {}", base::text::quoted(file)));
    return {};
}

Updater::Updater(std::string endpoint, std::string public_key, SemanticVersion current)
    : m_endpoint(std::move(endpoint)), m_public_key(std::move(public_key)), m_current(std::move(current)),
      m_check_client(check_options()), m_download_client(download_options()) {}

// Asks the endpoint for a manifest. Null means there is nothing newer, a refusal means the check
// itself failed, and an UpdateAnswer describes an offer that has been recorded for download().
base::CommandResult Updater::check() {
    if (m_endpoint.empty())
        return base::refuse("No update endpoint is configured");
    auto response =
        m_check_client.send(HttpRequest{"GET", m_endpoint, {{"Accept", "application/json"}}, std::nullopt});
    if (!response)
        return base::refuse(fmt::format("Update check failed: {}", response.error()));
    // 204 is the service's way to say it has no update; there is no manifest to parse.
    if (response->status == 204)
        return base::answer_null();
    if (response->status != 200)
        return base::refuse(
            fmt::format("Update check failed: the update service answered {}", response->status));
    auto manifest = parse_update_manifest(response->body);
    if (!manifest)
        return base::refuse(fmt::format("Update check failed: {}", manifest.error()));
    auto offered_version = *SemanticVersion::parse(manifest->version);
    // An equal version is no update either. Running 1.4.0, an offer of 1.4.0 or 1.3.9 answers null
    // and 1.4.1 goes on.
    if (offered_version <= m_current)
        return base::answer_null();
    // With a key to check it by, an offer whose signature names another
    // version or file is not announced at all.
    if (auto key = parse_minisign_public_key(m_public_key); !m_public_key.empty() && key) {
        // The file has not been fetched yet, so just the signature's trusted comment can be
        // verified here; download() verifies the bytes. With an empty or unreadable key this block
        // is skipped and the offer is still announced, but download() will refuse it.
        auto signature = parse_minisign_signature(manifest->signature);
        std::expected<void, std::string> named = signature ? verify_minisign_trusted_comment(*key, *signature)
                                                           : std::unexpected(signature.error());
        // Reached with a parsed signature only, since a parse error is already in named; that
        // makes the dereference valid.
        if (named)
            named = check_signature_names_offer(*signature, *manifest);
        if (!named)
            return base::refuse(fmt::format("Update check failed: {}", named.error()));
    }
    updater_log.info("Update {} is available (running {})", offered_version.to_string(),
                     m_current.to_string());
    // The answer copies its fields before the manifest is moved into m_offered below.
    UpdateAnswer answer{true, m_current.to_string(), manifest->version, manifest->pub_date, manifest->notes};
    std::lock_guard lock(m_mutex);
    m_offered = std::move(*manifest);
    // A download verified for an earlier offer says nothing about this one, so install() must wait
    // for a new download().
    m_verified_download = false;
    return base::answer(answer);
}

// Fetches the recorded offer and marks it verified if both the bytes and the names in the
// signature match. Failures before that point leave the flag as it was.
base::CommandResult Updater::download() {
    std::optional<UpdateManifest> update;
    {
        std::lock_guard lock(m_mutex);
        // Works on a copy, so the lock is released before the slow download and other commands
        // need not wait for it.
        update = m_offered;
    }
    if (!update)
        return base::refuse("No update has been found to download");
    // Nothing downloaded is kept unless it verifies against our own key.
    if (m_public_key.empty())
        return base::refuse("Updates cannot be verified: no update public key is configured");
    // Key and signature are parsed before the request, so a broken one is reported without
    // downloading anything.
    auto key = parse_minisign_public_key(m_public_key);
    if (!key)
        return base::refuse(fmt::format("Updates cannot be verified: {}", key.error()));
    auto signature = parse_minisign_signature(update->signature);
    if (!signature)
        return base::refuse(fmt::format("Update signature verification failed: {}", signature.error()));
    auto response = m_download_client.send(HttpRequest{"GET", update->url, {}, std::nullopt});
    if (!response)
        return base::refuse(fmt::format("Update download failed: {}", response.error()));
    if (response->status != 200)
        return base::refuse(fmt::format("Update download failed: the server answered {}", response->status));
    // A view of the response body, not a copy; response has to stay alive and unchanged until
    // verification is done.
    std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(response->body.data()),
                                        response->body.size());
    auto verified = verify_minisign(*key, *signature, bytes);
    // The names are compared after the signature holds, because the version and file in the
    // comment can be relied on only then.
    if (verified)
        verified = check_signature_names_offer(*signature, *update);
    if (!verified) {
        updater_log.warn("Refused the download of update {}: {}", update->version, verified.error());
        return base::refuse(fmt::format("Update signature verification failed: {}", verified.error()));
    }
    std::lock_guard lock(m_mutex);
    m_verified_download = true;
    return base::answer_null();
}

// Refuses in either case. The missing download is reported first, ahead of the message that
// installing is unsupported.
base::CommandResult Updater::install() {
    {
        std::lock_guard lock(m_mutex);
        if (!m_verified_download)
            return base::refuse("No verified update has been downloaded");
    }
    return base::refuse(std::string(install_unsupported_message));
}

// Needs an offer, not a verified download, and starts no download itself before it refuses.
base::CommandResult Updater::download_and_install() {
    {
        std::lock_guard lock(m_mutex);
        if (!m_offered)
            return base::refuse("No update has been found to download");
    }
    return base::refuse(std::string(install_unsupported_message));
}

// Takes the first endpoint and ignores the rest. A missing or wrongly typed setting leaves its
// string empty without failing the start; check() then refuses for want of an endpoint, and
// download() for want of a key.
std::expected<void, std::string> UpdaterPlugin::setup(App& app) {
    std::string endpoint;
    std::string public_key;
    const nlohmann::json& settings = app.context().config.plugins;
    if (auto found = settings.find("updater"); found != settings.end()) {
        if (found->contains("endpoints") && (*found)["endpoints"].is_array() &&
            !(*found)["endpoints"].empty() && (*found)["endpoints"][0].is_string())
            endpoint = (*found)["endpoints"][0].get<std::string>();
        if (found->contains("pubkey") && (*found)["pubkey"].is_string())
            public_key = (*found)["pubkey"].get<std::string>();
    }
    m_updater =
        std::make_shared<Updater>(std::move(endpoint), std::move(public_key), app.context().package.version);
    return {};
}

bool UpdaterPlugin::handle(App& app, CommandCall& call) {
    std::string command = call.name;
    if (command != "check" && command != "download" && command != "install" &&
        command != "download_and_install")
        return false;
    // The task holds its own copy of the command name and a share of the Updater, so it depends
    // neither on call nor on the plugin still existing. Commands may overlap on the pool's
    // threads, which is why Updater locks its state.
    app.runtime().post_blocking([updater = m_updater, command, responder = call.responder] {
        responder.respond(run_guarded(command, [&] {
            if (command == "check")
                return updater->check();
            if (command == "install")
                return updater->install();
            if (command == "download")
                return updater->download();
            return updater->download_and_install();
        }));
    });
    return true;
}

std::optional<PermissionManifest> UpdaterPlugin::permissions() const {
    return PermissionManifest::for_commands("updater", updater_commands);
}

} // namespace desktop
