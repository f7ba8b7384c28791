#pragma once
// The daemon's state over a real store in a temporary data folder, with a
// subscription that sees every event it publishes.

#include "../db_fixture.hpp"
#include "activity_store/ipc/daemon_response.hpp"
#include "daemon_state.hpp"
#include "request_dispatcher.hpp"

#include <optional>
#include <vector>

namespace telvane::testing {

class DaemonStateTest : public activity_store::testing::DataHomeTest {
  protected:
    void SetUp() override {
        DataHomeTest::SetUp();
        auto store = activity_store::ActivityStore::open(activity_store::ActivitySource::Skimla);
        ASSERT_TRUE(store) << store.error().to_string();
        m_state.emplace(std::move(*store));
        m_subscriptions.emplace(*m_state);
        m_events.emplace(m_state->events.subscribe());
    }
    void TearDown() override {
        m_events.reset();
        m_subscriptions.reset();
        m_state.reset();
        DataHomeTest::TearDown();
    }

    DaemonState& state() { return *m_state; }

    // The response's JSON text, for a request on the fixture's one connection.
    std::string ask(activity_store::ipc::DaemonRequest request) {
        return activity_store::ipc::serialize_response(
            handle_request(*m_state, std::move(request), *m_subscriptions));
    }

    // Every event published since the last call.
    std::vector<DaemonEvent> events() {
        std::vector<DaemonEvent> out;
        while (auto event = m_events->try_receive())
            out.push_back(std::move(*event));
        return out;
    }

    // Statements outside the store, as another program would write them.
    void sql(const std::string& statements) { raw(m_state->store.database, statements); }

  private:
    std::optional<DaemonState> m_state;
    std::optional<ClientSubscriptions> m_subscriptions;
    std::optional<EventBroadcaster<DaemonEvent>::Subscription> m_events;
};

} // namespace telvane::testing
