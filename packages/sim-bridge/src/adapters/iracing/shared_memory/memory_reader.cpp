/*
 * Copies one consistent state at a time out of memory that the simulator keeps rewriting. A take
 * copies the header, picks the slot with the highest tick count and, only when that count has
 * risen since the last take, reads the variable table, the row and the session text in that order,
 * each needing the one before. A freshly copied row or text counts only if its counter is the same
 * before and after the copy. The table and the parsed text are cached across takes, and a copy
 * that comes short makes the take report where the memory ended.
 */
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

std::int32_t MemoryReader::Header::field(std::size_t offset) const {
    std::int32_t value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value;
}

bool MemoryReader::copy(std::size_t offset, std::span<std::byte> into) {
    std::size_t copied = m_source->read(offset, into);
    if (copied == into.size())
        return true;
    // Only the bytes up to here could be read: a copy of 100 bytes at offset 4000 that yields 60
    // sets the end to 4060.
    m_memory_end = offset + copied;
    return false;
}

std::optional<std::int32_t> MemoryReader::load(std::size_t offset) {
    std::int32_t value;
    if (!copy(offset, std::as_writable_bytes(std::span(&value, 1))))
        return std::nullopt;
    return value;
}

std::optional<MemoryReader::Header> MemoryReader::header() {
    Header header;
    if (!has_header() || !copy(0, header.bytes))
        return std::nullopt;
    return header;
}

// Reads like header() but leaves m_memory_end alone, so the const status queries cannot make a
// take look cut.
std::optional<MemoryReader::Header> MemoryReader::whole_header() const {
    Header header;
    if (!has_header() || m_source->read(0, header.bytes) != header.bytes.size())
        return std::nullopt;
    return header;
}

bool MemoryReader::has_header() const {
    return m_source->size() >= layout::header::size;
}

bool MemoryReader::connected() const {
    auto header = whole_header();
    return header && (header->field(layout::header::status) & layout::status_connected) != 0;
}

std::optional<std::int32_t> MemoryReader::connected_version() const {
    auto header = whole_header();
    if (!header || (header->field(layout::header::status) & layout::status_connected) == 0)
        return std::nullopt;
    return header->field(layout::header::version);
}

std::chrono::nanoseconds MemoryReader::tick_period() const {
    auto header = whole_header();
    std::int32_t rate = header ? header->field(layout::header::tick_rate) : 0;
    // A rate out of range falls back to the usual one, which also keeps a zero from the header out
    // of the division below.
    if (rate < 1 || rate > layout::max_tick_rate)
        rate = layout::usual_tick_rate;
    return std::chrono::nanoseconds(std::chrono::seconds(1)) / rate;
}

bool MemoryReader::fits(std::int64_t offset, std::int64_t length) const {
    // Summed in 64 bits, so two large 32-bit values from the header cannot overflow into a sum
    // that seems to fit.
    return offset >= 0 && length >= 0 && offset + length <= static_cast<std::int64_t>(m_source->size());
}

std::optional<MemoryReader::Slot> MemoryReader::newest_slot(const Header& header, std::int32_t buffer_count) {
    if (buffer_count < 1 || buffer_count > layout::max_buffers)
        return std::nullopt;
    Slot newest{0, header.field(layout::buffer_slot::at(0) + layout::buffer_slot::tick_count)};
    for (std::int32_t i = 1; i < buffer_count; ++i) {
        std::int32_t tick = header.field(layout::buffer_slot::at(i) + layout::buffer_slot::tick_count);
        // On equal counts the lower index stays; otherwise the order of the slots does not matter:
        // counts 7, 9 and 8 pick slot 1.
        if (tick > newest.tick)
            newest = {i, tick};
    }
    return newest;
}

MemoryReader::Take MemoryReader::take() {
    m_unreadable.reset();
    m_memory_end.reset();
    Take result = look();
    result.unreadable = std::exchange(m_unreadable, std::nullopt);
    if ((result.memory_end = std::exchange(m_memory_end, std::nullopt))) {
        result.state.reset();
        result.unreadable.reset(); // what a cut memory holds tells nothing
    }
    return result;
}

MemoryReader::Take MemoryReader::look() {
    auto header = this->header();
    if (!header || (header->field(layout::header::status) & layout::status_connected) == 0)
        return {};
    std::int32_t buffer_count = header->field(layout::header::buffer_count);
    auto newest = newest_slot(*header, buffer_count);
    if (!newest) {
        unreadable(Unreadable::Part::Buffers, fmt::format("the header's buffer count {} lies outside 1 to {}",
                                                          buffer_count, layout::max_buffers));
        return {};
    }
    // The first look only sets the starting count, since the row it finds may be old: with 500
    // first and 501 next, the second take is the first that can give a state.
    if (!m_last_tick) {
        m_last_tick = newest->tick;
        return {};
    }
    std::int32_t previous = *m_last_tick;
    // Stored before the comparison and the copy. A count that falls, say from 900 to 10, becomes
    // the new base, so 11 counts as an advance; a tick whose copy fails is not tried again by the
    // next take.
    m_last_tick = newest->tick;
    if (newest->tick <= previous)
        return {};

    Take result;
    result.tick_advanced = true;
    // Each step runs only if the one before gave something, so a later part is not reported once
    // an earlier one failed. tick_advanced without a state tells the caller that a tick passed but
    // gave nothing to use.
    auto vars = var_table(*header);
    auto row = vars ? copy_row(*header) : std::nullopt;
    auto session = row ? session_info() : nullptr;
    if (session)
        result.state.emplace(std::move(vars), std::move(*row), std::move(session));
    return result;
}

std::shared_ptr<const VarTable> MemoryReader::var_table(const Header& header) {
    std::int32_t var_count = header.field(layout::header::var_count);
    std::int32_t offset = header.field(layout::header::var_headers_offset);
    std::int32_t row_length = header.field(layout::header::buffer_length);
    auto length = static_cast<std::int64_t>(var_count) * static_cast<std::int64_t>(layout::var_header::size);
    if (var_count < 0 || row_length < 0 || !fits(offset, length)) {
        unreadable(Unreadable::Part::Variables,
                   fmt::format("the table of {} variables at offset {} (rows of {} bytes) lies outside the "
                               "memory of {} bytes",
                               var_count, offset, row_length, m_source->size()));
        return nullptr;
    }
    // Copied to a scratch buffer first, so the bytes that are compared and parsed cannot change
    // under way.
    m_var_copy.resize(static_cast<std::size_t>(length));
    if (!copy(static_cast<std::size_t>(offset), m_var_copy))
        return nullptr;
    // The table rarely changes: parse it again only when its bytes or the row length do.
    if (m_vars && m_var_row_length == row_length && m_var_headers.size() == m_var_copy.size() &&
        std::memcmp(m_var_headers.data(), m_var_copy.data(), m_var_copy.size()) == 0)
        return m_vars;
    // The swap keeps the storage of both buffers for reuse, and the bytes parsed here become those
    // the next take compares with.
    m_var_headers.swap(m_var_copy);
    auto table = VarTable::parse(m_var_headers, var_count, row_length);
    if (!table) {
        // Without this, the next take could find the same bytes and return the older table for
        // them.
        m_vars.reset();
        unreadable(Unreadable::Part::Variables,
                   fmt::format("the table of {} variables at offset {} holds a malformed variable", var_count,
                               offset));
        return nullptr;
    }
    m_vars = std::make_shared<const VarTable>(std::move(*table));
    m_var_row_length = row_length;
    return m_vars;
}

std::optional<std::vector<std::byte>> MemoryReader::copy_row(const Header& header) {
    std::int32_t buffer_count = header.field(layout::header::buffer_count);
    std::int32_t row_length = header.field(layout::header::buffer_length);
    // The first attempt reads the slots as the take found them; each further
    // one reads them again.
    std::optional<Header> now = header;
    for (int attempt = 0; attempt < copy_attempts; ++attempt) {
        if (attempt > 0 && !(now = this->header()))
            return std::nullopt;
        // buffer_count is the one look() has already checked, so a slot is returned here.
        auto slot = newest_slot(*now, buffer_count);
        // Older than the tick this take is for: the row is being rewritten
        // (the simulator may mark it so), and stays so until copied again.
        if (slot->tick < *m_last_tick)
            continue;
        std::int32_t offset =
            now->field(layout::buffer_slot::at(slot->index) + layout::buffer_slot::row_offset);
        if (!fits(offset, row_length)) {
            unreadable(
                Unreadable::Part::Row,
                fmt::format("the newest row of {} bytes at offset {} lies outside the memory of {} bytes",
                            row_length, offset, m_source->size()));
            return std::nullopt;
        }
        std::vector<std::byte> row(static_cast<std::size_t>(row_length));
        if (!copy(static_cast<std::size_t>(offset), row))
            return std::nullopt;
        // Keeps the count below from being loaded ahead of the row's bytes, which would make the
        // comparison prove nothing.
        std::atomic_thread_fence(std::memory_order_acquire);
        // The simulator marks a row it rewrites; an unchanged tick count means
        // the copy is one whole row.
        auto tick = load(layout::buffer_slot::at(slot->index) + layout::buffer_slot::tick_count);
        if (!tick)
            return std::nullopt;
        if (*tick == slot->tick) {
            // A retry may catch a newer tick than the take began with: begun at 120 and copied at
            // 121, the stored count moves to 121, so the next take does not give that row again.
            if (slot->tick > *m_last_tick)
                m_last_tick = slot->tick;
            return row;
        }
    }
    return std::nullopt;
}

std::shared_ptr<const YamlValue> MemoryReader::session_info() {
    for (int attempt = 0; attempt < copy_attempts; ++attempt) {
        // The update counter, the text's length and its offset, in one copy.
        std::int32_t fields[3];
        static_assert(layout::header::session_info_length == layout::header::session_info_update + 4 &&
                      layout::header::session_info_offset == layout::header::session_info_update + 8);
        if (!copy(layout::header::session_info_update, std::as_writable_bytes(std::span(fields))))
            return nullptr;
        auto [update, length, offset] = fields;
        // The parsed text is shared between states until the update counter changes, which spares
        // parsing it at each tick.
        if (m_session_info && m_session_update == update)
            return m_session_info;
        // A text that failed to parse is not parsed again while the counter stays the same, but
        // the stored error is reported at each take that gets here.
        if (m_failed_session_update == update) {
            unreadable(Unreadable::Part::SessionText, m_failed_session_error);
            return nullptr;
        }
        if (!fits(offset, length)) {
            unreadable(Unreadable::Part::SessionText,
                       fmt::format("the session text of {} bytes at offset {} lies outside the memory of {} "
                                   "bytes",
                                   length, offset, m_source->size()));
            return nullptr;
        }
        std::string text(static_cast<std::size_t>(length), '\0');
        if (!copy(static_cast<std::size_t>(offset), std::as_writable_bytes(std::span(text))))
            return nullptr;
        // The text ends at its first null byte, when it has one within the stated length.
        text.resize(::strnlen(text.data(), text.size()));
        std::atomic_thread_fence(std::memory_order_acquire);
        auto update_after = load(layout::header::session_info_update);
        if (!update_after)
            return nullptr;
        // The text changed while it was copied, so the copy may mix two versions; the next attempt
        // reads the length and offset anew because they may have changed too.
        if (*update_after != update)
            continue;
        auto parsed = parse_session_info(text);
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
