#pragma once
// Plugin "single-instance": the first start listens for later ones; a later
// start hands its arguments and working folder to it and ends the start with
// exit code 0 during its own setup, before any other plugin is set up or any
// window exists. In the running instance the deep-link plugin sees the
// arguments first, then the application's callback runs on the window thread.

#include "desktop/plugin.hpp"
#include "desktop/single_instance.hpp"
#include "platform/file_lock.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace desktop {

class SingleInstancePlugin final : public Plugin {
  public:
    using Callback = std::function<void(App&, const std::vector<std::string>& argv, const std::string& cwd)>;

    explicit SingleInstancePlugin(Callback callback) : m_callback(std::move(callback)) {}

    std::string_view name() const override { return "single-instance"; }
    std::expected<void, std::string> setup(App& app) override;
    void shutdown(App&) override;

  private:
    Callback m_callback;
    std::optional<platform::FileLock> m_lock;
    std::unique_ptr<HandoverServer> m_server;
};

} // namespace desktop
