#include "sim_bridge/adapters/iracing/shared_memory/memory_reader.hpp"

#include "sim_bridge/adapters/iracing/shared_memory/session_info_parser.hpp"

#include <atomic>
#include <cstring>
#include <fmt/format.h>
#include <utility>

namespace sim_bridge::adapters::iracing::shared_memory {
namespace {

// The simulator rewrites a row while it is copied at most this often in a row
// before the tick is given up.
constexpr int copy_attempts = 3;

} // namespace

std::int32_t MemoryReader::load(std::size_t offset) const {
    // Header fields sit at fixed, aligned offsets; the simulator writes them
    // while we read.
    return __atomic_load_n(reinterpret_cast<const std::int32_t*>(m_memory.data() + offset), __ATOMIC_ACQUIRE);
}

bool MemoryReader::has_header() const {
    return m_memory.size() >= layout::header::size;
}

std::int32_t MemoryReader::version() const {
    return has_header() ? load(layout::header::version) : 0;
}

bool MemoryReader::connected() const {
    return has_header() && (load(layout::header::status) & layout::status_connected) != 0;
}

std::chrono::nanoseconds MemoryReader::tick_period() const {
    std::int32_t rate = has_header() ? load(layout::header::tick_rate) : 0;
    if (rate < 1 || rate > layout::max_tick_rate)
        rate = layout::usual_tick_rate;
    return std::chrono::nanoseconds(std::chrono::seconds(1)) / rate;
}

MemoryReader::Header MemoryReader::read_header() const {
    using namespace layout;
    return {load(header::status), load(header::var_count), load(header::var_headers_offset),
            load(header::buffer_count), load(header::buffer_length)};
}

bool MemoryReader::fits(std::int64_t offset, std::int64_t length) const {
    return offset >= 0 && length >= 0 && offset + length <= static_cast<std::int64_t>(m_memory.size());
}

std::optional<MemoryReader::Slot> MemoryReader::newest_slot(std::int32_t buffer_count) const {
    if (buffer_count < 1 || buffer_count > layout::max_buffers)
        return std::nullopt;
    Slot newest{0, load(layout::buffer_slot::at(0) + layout::buffer_slot::tick_count)};
    for (std::int32_t i = 1; i < buffer_count; ++i) {
        std::int32_t tick = load(layout::buffer_slot::at(i) + layout::buffer_slot::tick_count);
        if (tick > newest.tick)
            newest = {i, tick};
    }
    return newest;
}

MemoryReader::Take MemoryReader::take() {
    if (!has_header())
        return {};
    Header header = read_header();
    if ((header.status & layout::status_connected) == 0)
        return {};
    auto newest = newest_slot(header.buffer_count);
    if (!newest)
        return {std::nullopt, false,
                Unreadable{Unreadable::Part::Buffers,
                           fmt::format("the header's buffer count {} lies outside 1 to {}",
                                       header.buffer_count, layout::max_buffers)}};
    if (!m_last_tick) {
        m_last_tick = newest->tick;
        return {};
    }
    std::int32_t previous = *m_last_tick;
    m_last_tick = newest->tick;
    if (newest->tick <= previous)
        return {};

    Take result{std::nullopt, true, std::nullopt};
    m_unreadable.reset();
    auto vars = var_table(header);
    auto row = vars ? copy_row(header) : std::nullopt;
    auto session = row ? session_info() : nullptr;
    if (session)
        result.state.emplace(std::move(vars), std::move(*row), std::move(session));
    result.unreadable = std::exchange(m_unreadable, std::nullopt);
    return result;
}

std::shared_ptr<const VarTable> MemoryReader::var_table(const Header& header) {
    auto length =
        static_cast<std::int64_t>(header.var_count) * static_cast<std::int64_t>(layout::var_header::size);
    if (header.var_count < 0 || header.buffer_length < 0 || !fits(header.var_headers_offset, length)) {
        unreadable(Unreadable::Part::Variables,
                   fmt::format("the table of {} variables at offset {} (rows of {} bytes) lies outside the "
                               "memory of {} bytes",
                               header.var_count, header.var_headers_offset, header.buffer_length,
                               m_memory.size()));
        return nullptr;
    }
    auto raw = m_memory.subspan(static_cast<std::size_t>(header.var_headers_offset),
                                static_cast<std::size_t>(length));
    // The table rarely changes: parse it again only when its bytes or the row length do.
    if (m_vars && m_var_row_length == header.buffer_length && m_var_headers.size() == raw.size() &&
        std::memcmp(m_var_headers.data(), raw.data(), raw.size()) == 0)
        return m_vars;
    m_var_headers.assign(raw.begin(), raw.end());
    auto table = VarTable::parse(m_var_headers, header.var_count, header.buffer_length);
    if (!table) {
        m_vars.reset();
        unreadable(Unreadable::Part::Variables,
                   fmt::format("the table of {} variables at offset {} holds a malformed variable",
                               header.var_count, header.var_headers_offset));
        return nullptr;
    }
    m_vars = std::make_shared<const VarTable>(std::move(*table));
    m_var_row_length = header.buffer_length;
    return m_vars;
}

std::optional<std::vector<std::byte>> MemoryReader::copy_row(const Header& header) {
    for (int attempt = 0; attempt < copy_attempts; ++attempt) {
        auto slot = newest_slot(header.buffer_count);
        // Older than the tick this take is for: the row is being rewritten
        // (the simulator may mark it so), and stays so until copied again.
        if (slot->tick < *m_last_tick)
            continue;
        std::int32_t offset = load(layout::buffer_slot::at(slot->index) + layout::buffer_slot::row_offset);
        if (!fits(offset, header.buffer_length)) {
            unreadable(
                Unreadable::Part::Row,
                fmt::format("the newest row of {} bytes at offset {} lies outside the memory of {} bytes",
                            header.buffer_length, offset, m_memory.size()));
            return std::nullopt;
        }
        auto row = m_memory.subspan(static_cast<std::size_t>(offset),
                                    static_cast<std::size_t>(header.buffer_length));
        std::vector<std::byte> copy(row.begin(), row.end());
        std::atomic_thread_fence(std::memory_order_acquire);
        // The simulator marks a row it rewrites; an unchanged tick count means
        // the copy is one whole row.
        if (load(layout::buffer_slot::at(slot->index) + layout::buffer_slot::tick_count) == slot->tick) {
            if (slot->tick > *m_last_tick)
                m_last_tick = slot->tick;
            return copy;
        }
    }
    return std::nullopt;
}

std::shared_ptr<const YamlValue> MemoryReader::session_info() {
    for (int attempt = 0; attempt < copy_attempts; ++attempt) {
        std::int32_t update = load(layout::header::session_info_update);
        if (m_session_info && m_session_update == update)
            return m_session_info;
        if (m_failed_session_update == update) {
            unreadable(Unreadable::Part::SessionText, m_failed_session_error);
            return nullptr;
        }
        std::int32_t offset = load(layout::header::session_info_offset);
        std::int32_t length = load(layout::header::session_info_length);
        if (!fits(offset, length)) {
            unreadable(Unreadable::Part::SessionText,
                       fmt::format("the session text of {} bytes at offset {} lies outside the memory of {} "
                                   "bytes",
                                   length, offset, m_memory.size()));
            return nullptr;
        }
        const auto* text = reinterpret_cast<const char*>(m_memory.data() + offset);
        std::string copy(text, ::strnlen(text, static_cast<std::size_t>(length)));
        std::atomic_thread_fence(std::memory_order_acquire);
        if (load(layout::header::session_info_update) != update)
            continue;
        auto parsed = parse_session_info(copy);
        if (!parsed) {
            m_failed_session_update = update;
            m_failed_session_error = "the session text does not parse: " + parsed.error();
            unreadable(Unreadable::Part::SessionText, m_failed_session_error);
            return nullptr;
        }
        m_session_info = std::make_shared<const YamlValue>(std::move(*parsed));
        m_session_update = update;
        m_failed_session_update.reset();
        return m_session_info;
    }
    return nullptr;
}

} // namespace sim_bridge::adapters::iracing::shared_memory
