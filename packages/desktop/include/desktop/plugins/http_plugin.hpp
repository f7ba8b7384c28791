#pragma once
// Plugin "http": "fetch" sends one request from the native side and answers
// the whole response ({status, url, headers, body}). Only addresses within
// the scope of its settings ({"scope": ["https://host/**", ...]}) are sent,
// redirect targets included.

#include "desktop/plugin.hpp"
#include "desktop/url_scope.hpp"

#include <memory>

namespace desktop {

class HttpClient;

class HttpPlugin final : public Plugin {
  public:
    HttpPlugin();
    ~HttpPlugin() override;
    std::string_view name() const override { return "http"; }
    std::expected<void, std::string> setup(App& app) override;
    bool handle(App& app, CommandCall& call) override;
    std::optional<PermissionManifest> permissions() const override;

  private:
    std::shared_ptr<const UrlScope> m_scope;
    std::shared_ptr<const HttpClient> m_client;
};

} // namespace desktop
