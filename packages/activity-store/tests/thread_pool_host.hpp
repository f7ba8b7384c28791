#pragma once
// A stand-in for the desktop application's framework: a few runtime threads
// and the state the setup registers.

#include "activity_store/plugin/plugin_host.hpp"

#include <asio/thread_pool.hpp>
#include <cstddef>
#include <memory>

namespace activity_store::testing {

class ThreadPoolHost final : public plugin::PluginHost {
  public:
    explicit ThreadPoolHost(std::size_t threads = 2) : m_pool(threads) {}
    ~ThreadPoolHost() override { stop(); }

    asio::any_io_executor executor() override { return m_pool.get_executor(); }
    void manage(std::shared_ptr<plugin::ActivityStoreState> state) override { m_state = std::move(state); }

    const std::shared_ptr<plugin::ActivityStoreState>& state() const { return m_state; }

    // Ends the runtime; the tasks it still holds are dropped with it.
    void stop() {
        m_pool.stop();
        m_pool.join();
    }

  private:
    asio::thread_pool m_pool;
    std::shared_ptr<plugin::ActivityStoreState> m_state;
};

} // namespace activity_store::testing
