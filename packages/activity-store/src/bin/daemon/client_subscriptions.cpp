/*
 * Keeps a connection's own tally beside the shared total, so the destructor can subtract the
 * remainder.
 */
#include "client_subscriptions.hpp"

#include <algorithm>

namespace telvane {

ClientSubscriptions::~ClientSubscriptions() {
    if (m_held == 0)
        return;
    // The total can be below the tally: 1 less 2 gives 0, not a wrapped value.
    auto count = m_state.client_count.write();
    *count -= std::min(*count, m_held);
}

void ClientSubscriptions::subscribe() {
    ++*m_state.client_count.write();
    ++m_held;
}

void ClientSubscriptions::unsubscribe() {
    {
        auto count = m_state.client_count.write();
        if (*count > 0)
            --*count;
    }
    if (m_held > 0)
        --m_held;
}

} // namespace telvane
