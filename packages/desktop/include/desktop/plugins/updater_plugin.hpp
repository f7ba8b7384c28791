#pragma once
// Plugin "updater": "check" asks the update endpoint of its settings
// ({"endpoints": [url], "pubkey": key}) for a newer version; "download"
// fetches the offered file and verifies its minisign signature against the
// configured key before keeping it; "install" refuses, since no Linux package
// format is defined for the application; "download_and_install" says so at
// once for an offered update, without fetching what it could not install.
//
// The endpoint answers 204 when there is no update, else JSON
// {"version", "notes", "pub_date", "url", "signature"}. The offer itself is
// not signed, so the signature's trusted comment names what it signs:
// "version:<version>" and "file:<the last segment of the url>" among its
// fields; an offer whose signature names another version or file is refused
// (an older build, signed by the right key, never passes for a newer one).
// The check ends within a minute; an offer or download larger than its
// bound is refused.

#include "desktop/app_context.hpp"
#include "desktop/http_client.hpp"
#include "desktop/minisign.hpp"
#include "desktop/plugin.hpp"

#include <memory>
#include <mutex>
#include <optional>

namespace desktop {

struct UpdateManifest {
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::string url;
    std::string signature;
};

std::expected<UpdateManifest, std::string> parse_update_manifest(std::string_view json);

// The signature's trusted comment names the offer's version and file.
std::expected<void, std::string> check_signature_names_offer(const MinisignSignature& signature,
                                                             const UpdateManifest& offer);

inline constexpr std::size_t update_download_max_bytes = 256 * 1024 * 1024;

inline constexpr std::string_view install_unsupported_message =
    "Installing updates is not supported on Linux: no package format is defined for this application";

// The update check and download behind the plugin; blocking, for the
// runtime's blocking pool. Answers are the commands' answers.
class Updater {
  public:
    Updater(std::string endpoint, std::string public_key, SemanticVersion current);

    base::CommandResult check();
    base::CommandResult download();
    base::CommandResult install();
    base::CommandResult download_and_install();

  private:
    std::string m_endpoint;
    std::string m_public_key;
    SemanticVersion m_current;
    HttpClient m_check_client;
    HttpClient m_download_client;
    std::mutex m_mutex;
    std::optional<UpdateManifest> m_offered;
    bool m_verified_download = false;
};

class UpdaterPlugin final : public Plugin {
  public:
    std::string_view name() const override { return "updater"; }
    std::expected<void, std::string> setup(App& app) override;
    bool handle(App& app, CommandCall& call) override;
    std::optional<PermissionManifest> permissions() const override;

  private:
    std::shared_ptr<Updater> m_updater;
};

} // namespace desktop
