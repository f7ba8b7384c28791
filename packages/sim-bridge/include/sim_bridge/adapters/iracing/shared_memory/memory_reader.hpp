#pragma once
// Reads simulator states out of memory laid out as iRacing's shared memory.
// The memory is outside input: every offset and length taken from it is
// checked against its size before use, and anything out of range means "no
// new state this time", never a read outside the memory.

#include "sim_bridge/adapters/iracing/shared_memory/sim_state.hpp"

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
    // `memory` must stay valid for the reader's life and start 4-byte aligned
    // (a mapping starts on a page).
    explicit MemoryReader(std::span<const std::byte> memory) : m_memory(memory) {}

    bool has_header() const;
    std::int32_t version() const;
    // Bit 0 of the header's status.
    bool connected() const;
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
    };

    // A new state when the newest buffer row's tick count is greater than at
    // the previous take (the first take only records it). Nothing while the
    // status is not connected, and nothing for a tick whose row changed under
    // the copy three times running or whose session information does not
    // parse; the session text is parsed again only when its update counter
    // changes, and a text that failed is not tried again until it does.
    Take take();

  private:
    struct Header {
        std::int32_t status;
        std::int32_t var_count;
        std::int32_t var_headers_offset;
        std::int32_t buffer_count;
        std::int32_t buffer_length;
    };
    struct Slot {
        std::int32_t index;
        std::int32_t tick;
    };

    std::int32_t load(std::size_t offset) const;
    Header read_header() const;
    bool fits(std::int64_t offset, std::int64_t length) const;
    std::optional<Slot> newest_slot(std::int32_t buffer_count) const;
    std::shared_ptr<const VarTable> var_table(const Header& header);
    std::optional<std::vector<std::byte>> copy_row(const Header& header);
    std::shared_ptr<const YamlValue> session_info();
    void unreadable(Unreadable::Part part, std::string what) {
        m_unreadable = Unreadable{part, std::move(what)};
    }

    std::span<const std::byte> m_memory;
    std::optional<Unreadable> m_unreadable; // of the take under way
    std::optional<std::int32_t> m_last_tick;

    std::vector<std::byte> m_var_headers; // the raw table the cached one came from
    std::int32_t m_var_row_length = -1;
    std::shared_ptr<const VarTable> m_vars;

    std::optional<std::int32_t> m_session_update;
    std::shared_ptr<const YamlValue> m_session_info;
    std::optional<std::int32_t> m_failed_session_update;
    std::string m_failed_session_error;
};

} // namespace sim_bridge::adapters::iracing::shared_memory
