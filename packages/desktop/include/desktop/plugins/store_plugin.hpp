#pragma once
// Plugin "store": small key-value stores, each a JSON object kept in a file
// under the application's data folder (stores/<name>). Changes stay in
// memory until "save" or the end of the run.

#include "desktop/plugin.hpp"

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

namespace desktop {

class StorePlugin final : public Plugin {
  public:
    std::string_view name() const override { return "store"; }
    std::expected<void, std::string> setup(App& app) override;
    bool handle(App& app, CommandCall& call) override;
    std::optional<PermissionManifest> permissions() const override;
    void shutdown(App& app) override;

    struct Store {
        nlohmann::ordered_json values = nlohmann::ordered_json::object();
        bool dirty = false;
    };

  private:
    std::expected<Store*, std::string> open(const CommandCall& call);
    std::expected<void, std::string> save(const std::string& name, Store& store) const;

    std::filesystem::path m_folder;
    std::map<std::string, Store> m_stores;
};

// A store name is one file name: letters, digits, '.', '-', '_', not starting with '.'.
bool is_valid_store_name(std::string_view name);

} // namespace desktop
