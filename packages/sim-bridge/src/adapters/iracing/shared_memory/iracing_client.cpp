#include "sim_bridge/adapters/iracing/shared_memory/iracing_client.hpp"

#include "base/sleep.hpp"
#include "shared_memory_log.hpp"
#include "sim_bridge/adapters/iracing/shared_memory/shared_memory_source.hpp"

#include <fmt/format.h>

namespace sim_bridge::adapters::iracing::shared_memory {
namespace {

// The simulator makes its memory a moment before its event: an event still
// missing at this many looks in a row is one the simulator's side never makes.
constexpr int looks_before_polling = 2;

} // namespace

std::expected<IRacingClient, ReaderError>
IRacingClient::open(const IRacingTiming& timing, std::stop_token stop, std::optional<TimePoint> give_up) {
    int looks_without_event = 0;
    while (!stop.stop_requested()) {
        if (give_up && timing.clock() >= *give_up)
            return std::unexpected(
                ReaderError{ReaderError::Kind::TimedOut, "iRacing's memory did not become ready in time"});
        auto opened = platform::SharedMemory::open_read_only(layout::mapping_name);
        // A mapping smaller than a header is still being laid out.
        if (!opened || opened->size() < layout::header::size) {
            looks_without_event = 0;
            base::sleep_for(timing.open_retry, stop);
            continue;
        }
        std::optional<platform::NamedEvent> event;
        if (auto opened = platform::NamedEvent::open(layout::data_valid_event_name))
            event.emplace(std::move(*opened));
        else if (++looks_without_event < looks_before_polling) {
            base::sleep_for(timing.open_retry, stop);
            continue;
        }
        // Cut since it was opened: looked at again afresh.
        if (opened->object_size() != opened->size()) {
            base::sleep_for(timing.open_retry, stop);
            continue;
        }
        auto memory = std::make_unique<const platform::SharedMemory>(std::move(*opened));
        MemoryReader reader(std::make_unique<SharedMemorySource>(*memory));
        // Nothing also for a header cut meanwhile: the next look opens afresh.
        auto version = reader.connected_version();
        if (!version) {
            if (event)
                event->wait_for(timing.event_wait);
            else
                base::sleep_for(reader.tick_period(), stop);
            continue;
        }
        if (*version != layout::supported_version)
            return std::unexpected(
                ReaderError{ReaderError::Kind::VersionMismatch,
                            fmt::format("iRacing SDK version mismatch: expected {}, received {}",
                                        layout::supported_version, *version)});
        return IRacingClient(std::move(memory), std::move(reader), std::move(event), timing);
    }
    return std::unexpected(ReaderError{ReaderError::Kind::Cancelled, "connection attempt cancelled"});
}

bool IRacingClient::memory_unchanged(bool looked_for_ticks) {
    if (m_memory_changed)
        return false;
    auto size = m_memory->object_size();
    if (size == m_memory->size() && (!looked_for_ticks || m_memory->is_named(layout::mapping_name)))
        return true;
    if (size != m_memory->size()) {
        memory_resized(size);
        return false;
    }
    m_memory_changed = true;
    shared_memory_log.warn("iRacing's memory was replaced or removed: connecting again");
    return false;
}

void IRacingClient::memory_resized(std::optional<std::size_t> size) {
    m_memory_changed = true;
    shared_memory_log.warn("iRacing's memory changed its size from {} to {} bytes: connecting again",
                           m_memory->size(), size ? fmt::format("{}", *size) : std::string("unknown"));
}

void IRacingClient::memory_cut(std::size_t end) {
    // The object may have grown back since the copy came short: its size
    // now tells the cut only when it is smaller than where the copy ended.
    auto size = m_memory->object_size();
    memory_resized(size && *size < end ? *size : end);
}

bool IRacingClient::is_connected() {
    // Looked at before the size is checked: a status that cannot be read
    // because the memory was cut is then told as the cut.
    bool connected = m_reader.connected();
    return memory_unchanged(false) && connected &&
           (!m_last_advance || m_timing.clock() - *m_last_advance < m_timing.liveness);
}

void IRacingClient::note_readability(const MemoryReader::Take& take) {
    if (take.unreadable && m_unreadable != take.unreadable->part) {
        shared_memory_log.warn("iRacing's memory cannot be read: {}", take.unreadable->what);
        m_unreadable = take.unreadable->part;
    } else if (take.state && m_unreadable) {
        shared_memory_log.info("iRacing's memory reads again");
        m_unreadable.reset();
    }
}

std::optional<SimState> IRacingClient::take_next_state() {
    if (!memory_unchanged(false))
        return std::nullopt;
    auto take = m_reader.take();
    if (take.memory_end) {
        memory_cut(*take.memory_end);
        return std::nullopt;
    }
    if (take.tick_advanced)
        m_last_advance = m_timing.clock();
    else if (m_reader.connected() && !memory_unchanged(true))
        return std::nullopt; // a simulator that goes clears its status first
    note_readability(take);
    return std::move(take.state);
}

void IRacingClient::pause(std::stop_token stop) const {
    if (m_event)
        m_event->wait_for(m_timing.event_wait);
    else
        base::sleep_for(m_reader.tick_period(), stop);
}

std::optional<SimState> IRacingClient::wait_for_next_state(std::stop_token stop) {
    while (!stop.stop_requested()) {
        if (auto state = take_next_state())
            return state;
        if (!is_connected())
            return std::nullopt;
        pause(stop);
    }
    return std::nullopt;
}

} // namespace sim_bridge::adapters::iracing::shared_memory
