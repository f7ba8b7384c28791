#pragma once
// Reads simulator states out of memory laid out as iRacing's shared memory.
// The memory is outside input: every offset and length taken from it is
// checked against its size before use, and anything out of range means "no
// new state this time", never a read outside the memory. Each look copies
// the bytes it needs out of its source: a memory cut under the reader makes
// a copy come short, which the take tells.

#include "sim_bridge/adapters/iracing/shared_memory/byte_source.hpp"
#include "sim_bridge/adapters/iracing/shared_memory/memory_layout.hpp"
#include "sim_bridge/adapters/iracing/shared_memory/sim_state.hpp"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace sim_bridge::adapters::iracing::shared_memory {

class MemoryReader {
  public:
    // `memory` must stay valid for the reader's life.
    explicit MemoryReader(std::span<const std::byte> memory)
        : m_source(std::make_unique<SpanSource>(memory)) {}
    explicit MemoryReader(std::unique_ptr<const ByteSource> source) : m_source(std::move(source)) {}

    bool has_header() const;
    // Bit 0 of the header's status (false while the header cannot be read whole).
    bool connected() const;
    // The header's version, read in one look with its status: nothing while
    // the status is not connected or the header cannot be read whole.
    std::optional<std::int32_t> connected_version() const;
    // One tick at the header's tick rate; a rate outside 1 to 1000 per
    // second (a header still being written) counts as the usual 60.
    std::chrono::nanoseconds tick_period() const;

    // Why a take found the memory unreadable as laid out: the part of it
    // and what is wrong there, with the values read.
    struct Unreadable {
        enum class Part { Buffers, Variables, Row, SessionText };
        Part part;
        std::string what;
    };

    struct Take {
        std::optional<SimState> state;
        bool tick_advanced = false; // the newest row's tick count rose since the previous take
        // Set when the header or the session text keeps the take from a
        // state (not for a row that changed under the copy).
        std::optional<Unreadable> unreadable;
        // Where a copy found the memory ending short of its size: the memory
        // was cut under the reader, and the take holds no state.
        std::optional<std::size_t> memory_end;
    };

    // A new state when the newest buffer row's tick count is greater than at
    // the previous take (the first take only records it). Nothing while the
    // status is not connected, and nothing for a tick whose row changed under
    // the copy three times running or whose session information does not
    // parse; the session text is parsed again only when its update counter
    // changes, and a text that failed is not tried again until it does.
    Take take();

  private:
    // The header's bytes, buffer slots included, copied in one read.
    struct Header {
        std::array<std::byte, layout::header::size> bytes;
        std::int32_t field(std::size_t offset) const;
    };
    struct Slot {
        std::int32_t index;
        std::int32_t tick;
    };

    // Copies whole, or notes where the memory ended and answers false.
    bool copy(std::size_t offset, std::span<std::byte> into);
    std::optional<std::int32_t> load(std::size_t offset);
    std::optional<Header> header();
    std::optional<Header> whole_header() const;
    bool fits(std::int64_t offset, std::int64_t length) const;
    static std::optional<Slot> newest_slot(const Header& header, std::int32_t buffer_count);
    Take look();
    std::shared_ptr<const VarTable> var_table(const Header& header);
    std::optional<std::vector<std::byte>> copy_row(const Header& header);
    std::shared_ptr<const YamlValue> session_info();
    void unreadable(Unreadable::Part part, std::string what) {
        m_unreadable = Unreadable{part, std::move(what)};
    }

    std::unique_ptr<const ByteSource> m_source;
    std::optional<Unreadable> m_unreadable;  // of the take under way
    std::optional<std::size_t> m_memory_end; // of the take under way
    std::optional<std::int32_t> m_last_tick;

    std::vector<std::byte> m_var_headers; // the raw table the cached one came from
    std::vector<std::byte> m_var_copy;    // the table as this take found it
    std::int32_t m_var_row_length = -1;
    std::shared_ptr<const VarTable> m_vars;

    std::optional<std::int32_t> m_session_update;
    std::shared_ptr<const YamlValue> m_session_info;
    std::optional<std::int32_t> m_failed_session_update;
    std::string m_failed_session_error;
};

} // namespace sim_bridge::adapters::iracing::shared_memory
