#pragma once
// Writes iRacing's shared memory the way the simulator does, for tests and
// demonstrations: the mapping and the data-valid event under the
// simulator's names (after KERBWISE_SHM_PREFIX, so runs stay apart), the
// header, the variable table, the session text and the rotating buffer rows.

#include "platform/named_event.hpp"
#include "platform/shared_memory.hpp"
#include "sim_bridge/adapters/iracing/shared_memory/memory_layout.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace iracing_emulator {

namespace layout = sim_bridge::adapters::iracing::shared_memory::layout;
using layout::VarType;

struct VarSpec {
    VarSpec(std::string name, VarType type, std::int32_t count = 1, std::string unit = {},
            std::string description = {})
        : name(std::move(name)), type(type), count(count), unit(std::move(unit)),
          description(std::move(description)) {}

    std::string name;
    VarType type;
    std::int32_t count;
    std::string unit;
    std::string description;
};

// Every variable the bridge reads, and those the scripted drive writes.
std::vector<VarSpec> standard_variables();

struct EmulatorOptions {
    std::size_t memory_size = layout::usual_mapping_size;
    std::int32_t buffer_count = 3;
    std::int32_t tick_rate = 60;
    std::vector<VarSpec> variables = standard_variables();
    // Whether the status shows the simulator connected from the start; off,
    // it looks like a simulator still loading.
    bool connected = true;
    // Without the data-valid event, as a bridge out of Wine or Proton may
    // expose the memory: readers then poll it.
    enum class DataValidEvent { Created, Absent };
    DataValidEvent data_valid_event = DataValidEvent::Created;
};

class IRacingEmulator {
  public:
    // Removes objects left by an earlier run, then creates the mapping and the
    // event and lays out an empty session: version 2, no tick yet.
    static std::expected<IRacingEmulator, std::string> create(EmulatorOptions options = {});

    IRacingEmulator(IRacingEmulator&&) noexcept = default;
    IRacingEmulator& operator=(IRacingEmulator&&) noexcept = default;
    ~IRacingEmulator(); // shutdown()

    // Adds a variable (replacing one of the same name) and lays the memory out
    // again, keeping the values set so far. Throws std::invalid_argument when
    // the memory cannot hold the table.
    void define_var(VarSpec spec);
    bool has_var(std::string_view name) const;

    // Sets element `index` of a variable, converted to its type. Throws
    // std::invalid_argument for an unknown name or an index outside it.
    void set(std::string_view name, double value) { set(name, 0, value); }
    void set(std::string_view name, std::size_t index, double value);
    // Sets the variable only when it is defined (a drive over a reduced table).
    void set_if_defined(std::string_view name, std::size_t index, double value);

    // Encodes the text as Windows-1252, writes it NUL-terminated and bumps the
    // update counter.
    std::expected<void, std::string> set_session_yaml(std::string_view utf8);
    std::int32_t session_info_update() const { return m_session_update; }

    void set_connected(bool connected);
    void set_version(std::int32_t version);

    // While frozen, tick() writes nothing: the simulator hangs with its
    // status still set.
    void freeze_ticks(bool frozen = true) { m_frozen = frozen; }

    // Writes the values set so far as the next buffer row, then publishes its
    // tick count and signals the event. False while frozen.
    bool tick();
    std::int32_t tick_count() const { return m_tick; }
    std::int32_t tick_rate() const { return m_tick_rate; }

    // Cuts the object to `size` bytes under its readers' mappings, as a
    // bridge that re-creates it at another size does, its layout unchanged:
    // the ticks go on in what is left of the header, and nothing past the
    // cut is written (nor may be laid out) until restore_memory().
    std::expected<void, std::string> cut_memory(std::size_t size);
    // Grows a cut object back to its size and writes all of it again.
    std::expected<void, std::string> restore_memory();
    // Replaces the object by a new one of `size` bytes under the same name,
    // laid out again with the values set so far; readers of the old one
    // keep a memory nobody writes any more.
    std::expected<void, std::string> replace_memory(std::size_t size);

    // Overwrites one aligned 32-bit field anywhere in the memory (for tests of
    // damaged memory); the next lay-out or tick may write it again.
    void overwrite_i32(std::size_t offset, std::int32_t value);
    std::span<const std::byte> image() const { return m_memory.bytes(); }

    // Clears the connected status and removes both names. Readers that hold
    // the mapping see a simulator that went away.
    void shutdown();

  private:
    struct PlacedVar {
        VarSpec spec;
        std::int32_t row_offset = 0;
    };

    IRacingEmulator(platform::SharedMemory memory, std::optional<platform::NamedEvent> event,
                    const EmulatorOptions& options);
    void signal();
    // Lays everything out again, carrying over the values of variables whose
    // name and type stay.
    void lay_out(const std::vector<PlacedVar>& old_places);
    void store(std::size_t offset, std::int32_t value);
    bool within_object(std::size_t offset, std::size_t length) const {
        return offset + length <= m_object_size;
    }
    const PlacedVar* find(std::string_view name) const;
    void write_row(std::int32_t slot);

    platform::SharedMemory m_memory;
    std::size_t m_object_size = 0; // less than the mapping while cut
    std::optional<platform::NamedEvent> m_event;
    std::int32_t m_buffer_count;
    std::int32_t m_tick_rate;
    std::vector<PlacedVar> m_vars;
    std::vector<std::byte> m_row;
    std::int32_t m_row_length = 0;
    std::int32_t m_session_offset = 0;
    std::int32_t m_session_capacity = 0;
    std::int32_t m_buffers_offset = 0;
    std::string m_session_text; // Windows-1252
    std::int32_t m_session_update = 0;
    std::int32_t m_tick = 0;
    std::int32_t m_status = layout::status_connected;
    std::int32_t m_version = layout::supported_version;
    bool m_frozen = false;
    bool m_shut_down = false;
};

} // namespace iracing_emulator
