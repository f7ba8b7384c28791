/*
 * Publishes telemetry in a named shared memory: a header, a table of variables, the session text
 * and, at the end, several copies of the value row. Values set by callers collect in the private
 * m_row, and tick copies that row whole into the next slot in rotation and signals the event.
 * lay_out decides where everything goes and runs again whenever the variable table or the memory
 * changes, carrying values over by name. The store helper and the row and session writers ask
 * within_object first, so a write it refuses is dropped. shutdown ends the ticks and removes the
 * names, and later calls of it do nothing.
 */
#include "iracing_emulator/emulator.hpp"

#include "base/text.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fmt/format.h>
#include <stdexcept>

namespace iracing_emulator {
namespace {

// Rounds up to a multiple of `alignment`, which must not be zero: 17 to 16 gives 32, and 16 stays
// 16.
std::size_t align_up(std::size_t value, std::size_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// Clears the whole field and copies at most length - 1 bytes, so the text is cut if need be and
// ends in a zero. `length` must be at least 1, as length - 1 would wrap around.
void write_text(std::byte* at, std::string_view text, std::size_t length) {
    std::memset(at, 0, length);
    std::memcpy(at, text.data(), std::min(text.size(), length - 1));
}

} // namespace

std::expected<IRacingEmulator, std::string> IRacingEmulator::create(EmulatorOptions options) {
    if (options.buffer_count < 1 || options.buffer_count > layout::max_buffers)
        return std::unexpected(
            fmt::format("between 1 and {} buffers, not {}", layout::max_buffers, options.buffer_count));
    auto memory = platform::SharedMemory::create(layout::mapping_name, options.memory_size);
    if (!memory)
        return std::unexpected("cannot create the shared memory: " + memory.error().message());
    std::optional<platform::NamedEvent> event;
    // Done even when no event is wanted, so that a reader does not find a leftover and wait on it.
    platform::NamedEvent::remove(layout::data_valid_event_name); // one left by an earlier run
    if (options.data_valid_event == EmulatorOptions::DataValidEvent::Created) {
        auto created = platform::NamedEvent::create(layout::data_valid_event_name);
        if (!created) {
            // No emulator exists yet whose destructor would remove the name, so this path does it
            // by hand. Once the emulator is built, a failed lay_out leaves that to the destructor.
            platform::SharedMemory::remove(layout::mapping_name);
            return std::unexpected("cannot create the data-valid event: " + created.error().message());
        }
        event.emplace(std::move(*created));
    }
    IRacingEmulator emulator(std::move(*memory), std::move(event), options);
    try {
        // There are no earlier places to carry values from, so the variables start at zero.
        emulator.lay_out({});
    } catch (const std::invalid_argument& error) {
        return std::unexpected(std::string(error.what()));
    }
    return emulator;
}

IRacingEmulator::IRacingEmulator(platform::SharedMemory memory, std::optional<platform::NamedEvent> event,
                                 const EmulatorOptions& options)
    : m_memory(std::move(memory)), m_object_size(m_memory.size()), m_event(std::move(event)),
      m_buffer_count(options.buffer_count), m_tick_rate(options.tick_rate),
      m_status(options.connected ? layout::status_connected : 0) {
    // The offset of 0 is a placeholder until lay_out assigns the real one.
    for (const auto& spec : options.variables)
        m_vars.push_back({spec, 0});
}

// create moves its emulator into the result, so a destructor runs for the local object as well.
// One that holds no memory must not remove the names the live object uses.
IRacingEmulator::~IRacingEmulator() {
    if (m_memory.size() > 0)
        shutdown();
}

void IRacingEmulator::store(std::size_t offset, std::int32_t value) {
    if (!within_object(offset, sizeof value))
        return;
    // The release order lets a reader that loads this field with acquire see what was written
    // before it. The atomic access needs an address aligned to four bytes.
    __atomic_store_n(reinterpret_cast<std::int32_t*>(m_memory.writable_bytes().data() + offset), value,
                     __ATOMIC_RELEASE);
}

// Works out all sizes first and throws before it changes any member or byte, so after a failure
// the previous layout still stands; define_var relies on this. `old_places` must be a copy,
// because the offsets in m_vars are overwritten while the old ones are still needed.
void IRacingEmulator::lay_out(const std::vector<PlacedVar>& old_places) {
    // Variables sit at offsets aligned to their element size, in table order.
    std::vector<std::int32_t> offsets;
    std::size_t row_length = 0;
    for (const auto& var : m_vars) {
        std::size_t size = layout::element_size(var.spec.type);
        // A one-byte variable followed by an eight-byte one get offsets 0 and 8, and the row is 16
        // bytes long.
        row_length = align_up(row_length, size);
        offsets.push_back(static_cast<std::int32_t>(row_length));
        row_length += size * static_cast<std::size_t>(var.spec.count);
    }
    row_length = align_up(row_length, 16);
    std::size_t session_offset =
        align_up(layout::header::size + layout::var_header::size * m_vars.size(), 16);
    std::size_t rows = row_length * static_cast<std::size_t>(m_buffer_count);
    std::size_t size = m_memory.size();
    // After a cut the mapping reaches past the end of the object, and touching that part would end
    // the process with a bus error.
    if (m_object_size < size)
        throw std::invalid_argument("the memory is cut: restore it before laying it out again");
    // The extra 16 bytes guarantee the session text at least that much room, even after the
    // rounding below.
    if (session_offset + rows + 16 > size)
        throw std::invalid_argument(fmt::format(
            "{} variables need more than the {} bytes of the shared memory", m_vars.size(), size));
    // The rows go to the end, rounded down to 16, and the session text gets all that lies between.
    // With 1000 bytes and 96 bytes of rows they start at 904 / 16 * 16 = 896, which leaves 8 bytes
    // unused.
    std::size_t buffers_offset = (size - rows) / 16 * 16;

    // Built beside m_row, since the values are still being read from there at their old offsets.
    std::vector<std::byte> row(row_length, std::byte{0});
    for (std::size_t i = 0; i < m_vars.size(); ++i) {
        m_vars[i].row_offset = offsets[i];
        for (const auto& old : old_places)
            if (old.spec.name == m_vars[i].spec.name && old.spec.type == m_vars[i].spec.type) {
                // When the element count changed, the elements both versions have are kept; added
                // ones stay zero. A variable whose type changed starts again from zero.
                auto bytes = layout::element_size(old.spec.type) *
                             static_cast<std::size_t>(std::min(old.spec.count, m_vars[i].spec.count));
                std::memcpy(row.data() + offsets[i], m_row.data() + old.row_offset, bytes);
            }
    }
    m_row = std::move(row);
    m_row_length = static_cast<std::int32_t>(row_length);
    m_session_offset = static_cast<std::int32_t>(session_offset);
    m_session_capacity = static_cast<std::int32_t>(buffers_offset - session_offset);
    m_buffers_offset = static_cast<std::int32_t>(buffers_offset);

    std::byte* base = m_memory.writable_bytes().data();
    for (std::size_t i = 0; i < m_vars.size(); ++i) {
        std::byte* entry = base + layout::header::size + layout::var_header::size * i;
        const auto& var = m_vars[i];
        std::int32_t fields[3] = {static_cast<std::int32_t>(var.spec.type), var.row_offset, var.spec.count};
        std::memcpy(entry, fields, sizeof fields);
        std::memset(entry + layout::var_header::count_as_time, 0, 4);
        write_text(entry + layout::var_header::name, var.spec.name, layout::var_header::name_length);
        write_text(entry + layout::var_header::description, var.spec.description,
                   layout::var_header::description_length);
        write_text(entry + layout::var_header::unit, var.spec.unit, layout::var_header::unit_length);
    }
    // Shortens the copy in the memory, not m_session_text, so a later layout with more room writes
    // the full text again.
    write_text(base + m_session_offset,
               m_session_text.substr(0, static_cast<std::size_t>(m_session_capacity - 1)),
               static_cast<std::size_t>(m_session_capacity));
    // Each slot receives the current values, so whichever one a reader picks before the next tick
    // matches the new layout. The tick counts are left alone.
    for (std::int32_t slot = 0; slot < m_buffer_count; ++slot) {
        store(layout::buffer_slot::at(slot) + layout::buffer_slot::row_offset,
              m_buffers_offset + slot * m_row_length);
        std::memcpy(base + m_buffers_offset + slot * m_row_length, m_row.data(), m_row.size());
    }
    store(layout::header::tick_rate, m_tick_rate);
    store(layout::header::session_info_length, m_session_capacity);
    store(layout::header::session_info_offset, m_session_offset);
    store(layout::header::var_count, static_cast<std::int32_t>(m_vars.size()));
    store(layout::header::var_headers_offset, static_cast<std::int32_t>(layout::header::size));
    store(layout::header::buffer_count, m_buffer_count);
    store(layout::header::buffer_length, m_row_length);
    store(layout::header::version, m_version);
    // Stored last, so that in fresh memory a reader waiting for the status finds the other fields
    // filled in.
    store(layout::header::status, m_status);
}

// A known name is replaced at its place in the table, a new one is added at the end. The copy of
// the old table serves both to carry values over and to roll back.
void IRacingEmulator::define_var(VarSpec spec) {
    std::vector<PlacedVar> old_places = m_vars;
    auto same = std::find_if(m_vars.begin(), m_vars.end(),
                             [&](const auto& var) { return var.spec.name == spec.name; });
    if (same != m_vars.end())
        same->spec = std::move(spec);
    else
        m_vars.push_back({std::move(spec), 0});
    try {
        lay_out(old_places);
    } catch (const std::invalid_argument&) {
        m_vars = std::move(old_places);
        throw;
    }
}

bool IRacingEmulator::has_var(std::string_view name) const {
    return find(name) != nullptr;
}

// The pointer goes into m_vars, so it does not survive a call of define_var that adds a variable.
const IRacingEmulator::PlacedVar* IRacingEmulator::find(std::string_view name) const {
    for (const auto& var : m_vars)
        if (var.spec.name == name)
            return &var;
    return nullptr;
}

// Changes the private row alone; readers see the value after the next tick, together with all
// others set before it. An unknown name or an index beyond the count throws.
void IRacingEmulator::set(std::string_view name, std::size_t index, double value) {
    const PlacedVar* var = find(name);
    if (!var)
        throw std::invalid_argument(fmt::format("no variable {}", name));
    if (index >= static_cast<std::size_t>(var->spec.count))
        throw std::invalid_argument(
            fmt::format("{} has {} elements, not {}", name, var->spec.count, index + 1));
    std::byte* at = m_row.data() + var->row_offset + index * layout::element_size(var->spec.type);
    switch (var->spec.type) {
    case VarType::Char:
        *at = static_cast<std::byte>(static_cast<std::int8_t>(value));
        break;
    case VarType::Bool:
        *at = value != 0.0 ? std::byte{1} : std::byte{0};
        break;
    case VarType::Int:
    case VarType::BitField: {
        // The detour through 64 bits keeps bit fields with the top bit set: 2147483648 does not
        // fit an int32_t, but narrowing the integer keeps its bit pattern.
        auto integer = static_cast<std::int32_t>(static_cast<std::int64_t>(value));
        std::memcpy(at, &integer, sizeof integer);
        break;
    }
    case VarType::Float: {
        auto real = static_cast<float>(value);
        std::memcpy(at, &real, sizeof real);
        break;
    }
    case VarType::Double:
        std::memcpy(at, &value, sizeof value);
        break;
    }
}

// For values that not every variable table has: an unknown name or index is passed over, where set
// would throw.
void IRacingEmulator::set_if_defined(std::string_view name, std::size_t index, double value) {
    const PlacedVar* var = find(name);
    if (var && index < static_cast<std::size_t>(var->spec.count))
        set(name, index, value);
}

std::expected<void, std::string> IRacingEmulator::set_session_yaml(std::string_view utf8) {
    // Converted before the size check, because the limit applies to the encoded bytes: an é takes
    // two bytes in UTF-8 and one here.
    std::string text = base::text::utf8_to_windows1252(utf8);
    // One byte is kept for the closing zero. On failure the old text and its update count stay.
    if (text.size() >= static_cast<std::size_t>(m_session_capacity))
        return std::unexpected(fmt::format("session information of {} bytes does not fit the {} bytes it has",
                                           text.size(), m_session_capacity - 1));
    m_session_text = std::move(text);
    if (within_object(static_cast<std::size_t>(m_session_offset), m_session_text.size() + 1))
        write_text(m_memory.writable_bytes().data() + m_session_offset, m_session_text,
                   m_session_text.size() + 1);
    // Counted up after the text is written, so a reader that notices the change finds the new
    // text.
    store(layout::header::session_info_update, ++m_session_update);
    return {};
}

void IRacingEmulator::signal() {
    if (m_event)
        m_event->signal();
}

void IRacingEmulator::set_connected(bool connected) {
    m_status = connected ? layout::status_connected : 0;
    store(layout::header::status, m_status);
    // Wakes a waiting reader, which would otherwise learn of the new status at the next tick at
    // the earliest.
    signal();
}

void IRacingEmulator::set_version(std::int32_t version) {
    m_version = version;
    store(layout::header::version, version);
}

void IRacingEmulator::write_row(std::int32_t slot) {
    std::size_t tick_at = layout::buffer_slot::at(slot) + layout::buffer_slot::tick_count;
    // Marks the row as being rewritten, so a reader copying it sees the tick
    // count change and copies again.
    store(tick_at, -1);
    // The release store of -1 does not by itself hold back the copy that follows it, so the fence
    // stands between them.
    std::atomic_thread_fence(std::memory_order_release);
    auto row_at = static_cast<std::size_t>(m_buffers_offset + slot * m_row_length);
    if (within_object(row_at, m_row.size()))
        std::memcpy(m_memory.writable_bytes().data() + row_at, m_row.data(), m_row.size());
    // The real count goes in after the row, so a reader that finds the same count before and after
    // its copy has an unmixed row.
    store(tick_at, m_tick);
}

// Returns false, without counting, while frozen or after shutdown. Otherwise slots are used in
// turn: with 3 buffers, tick 7 goes to slot 1 and tick 8 to slot 2, which leaves the previous rows
// untouched for readers still copying them.
bool IRacingEmulator::tick() {
    if (m_frozen || m_shut_down)
        return false;
    ++m_tick;
    write_row(m_tick % m_buffer_count);
    signal();
    return true;
}

// Writes a raw field past the members that mirror it, so a later lay_out or setter may put the
// regular value back. The offset must be a multiple of four for the atomic store.
void IRacingEmulator::overwrite_i32(std::size_t offset, std::int32_t value) {
    if (offset % 4 != 0 || offset + 4 > m_memory.size())
        throw std::invalid_argument(fmt::format("offset {} is no 32-bit field of the memory", offset));
    store(offset, value);
}

std::expected<void, std::string> IRacingEmulator::cut_memory(std::size_t size) {
    if (size >= m_memory.size())
        return std::unexpected(
            fmt::format("a cut leaves less than the {} bytes of the memory, not {}", m_memory.size(), size));
    if (auto cut = m_memory.set_object_size(size); !cut)
        return std::unexpected("cannot cut the shared memory: " + cut.error().message());
    // Updated after the cut succeeded; m_memory.size() remains the full size, which restore_memory
    // goes back to.
    m_object_size = size;
    return {};
}

std::expected<void, std::string> IRacingEmulator::restore_memory() {
    if (auto grown = m_memory.set_object_size(m_memory.size()); !grown)
        return std::unexpected("cannot grow the shared memory: " + grown.error().message());
    // Must be set before lay_out, which refuses to run while the object counts as cut. The full
    // layout is needed because the part that was cut off has lost its content.
    m_object_size = m_memory.size();
    lay_out(std::vector<PlacedVar>(m_vars));
    return {};
}

std::expected<void, std::string> IRacingEmulator::replace_memory(std::size_t size) {
    auto memory = platform::SharedMemory::create(layout::mapping_name, size);
    if (!memory)
        return std::unexpected("cannot create the shared memory: " + memory.error().message());
    // Swapped in first, since lay_out takes its size from m_memory and writes into it.
    m_memory = std::move(*memory);
    m_object_size = m_memory.size();
    try {
        lay_out(std::vector<PlacedVar>(m_vars));
    } catch (const std::invalid_argument& error) {
        return std::unexpected(std::string(error.what()));
    }
    return {};
}

// Clears the status and signals before the names go, so that readers already attached are woken to
// see the end. May be called again, as the destructor does after an explicit call.
void IRacingEmulator::shutdown() {
    if (m_shut_down)
        return;
    m_shut_down = true;
    store(layout::header::status, 0);
    signal();
    platform::SharedMemory::remove(layout::mapping_name);
    platform::NamedEvent::remove(layout::data_valid_event_name);
}

} // namespace iracing_emulator
