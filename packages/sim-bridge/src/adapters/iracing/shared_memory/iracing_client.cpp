#include "sim_bridge/adapters/iracing/shared_memory/iracing_client.hpp"

#include "base/sleep.hpp"

#include <fmt/format.h>

namespace sim_bridge::adapters::iracing::shared_memory {

std::expected<IRacingClient, ReaderError> IRacingClient::open(const IRacingTiming& timing,
                                                              std::stop_token stop) {
    while (!stop.stop_requested()) {
        auto memory = platform::SharedMemory::open_read_only(layout::mapping_name);
        // A mapping smaller than a header is still being laid out.
        if (!memory || memory->size() < layout::header::size) {
            base::sleep_for(timing.open_retry, stop);
            continue;
        }
        auto event = platform::NamedEvent::open(layout::data_valid_event_name);
        if (!event) {
            base::sleep_for(timing.open_retry, stop);
            continue;
        }
        MemoryReader reader(memory->bytes());
        if (!reader.connected()) {
            event->wait_for(timing.event_wait);
            continue;
        }
        if (reader.version() != layout::supported_version)
            return std::unexpected(
                ReaderError{ReaderError::Kind::VersionMismatch,
                            fmt::format("iRacing SDK version mismatch: expected {}, received {}",
                                        layout::supported_version, reader.version())});
        return IRacingClient(std::move(*memory), std::move(*event), timing);
    }
    return std::unexpected(ReaderError{ReaderError::Kind::Cancelled, "connection attempt cancelled"});
}

bool IRacingClient::is_connected() const {
    return m_reader.connected() &&
           (!m_last_advance || m_timing.clock() - *m_last_advance < m_timing.liveness);
}

std::optional<SimState> IRacingClient::take_next_state() {
    auto take = m_reader.take();
    if (take.tick_advanced)
        m_last_advance = m_timing.clock();
    return std::move(take.state);
}

std::optional<SimState> IRacingClient::wait_for_next_state(std::stop_token stop) {
    while (!stop.stop_requested()) {
        if (!is_connected())
            return std::nullopt;
        if (auto state = take_next_state())
            return state;
        m_event.wait_for(m_timing.event_wait);
    }
    return std::nullopt;
}

} // namespace sim_bridge::adapters::iracing::shared_memory
