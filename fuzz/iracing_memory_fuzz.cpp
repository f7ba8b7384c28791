// Any bytes as iRacing's shared memory: the reader takes states only through
// checked offsets and lengths, and the three queries read whatever state it
// took, never outside the memory.

#include "sim_bridge/adapters/iracing/shared_memory/memory_layout.hpp"
#include "sim_bridge/adapters/iracing/shared_memory/memory_reader.hpp"
#include "sim_bridge/adapters/iracing/shared_memory/session_info_query.hpp"
#include "sim_bridge/adapters/iracing/shared_memory/standings_query.hpp"
#include "sim_bridge/adapters/iracing/shared_memory/telemetry_query.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace shared_memory = sim_bridge::adapters::iracing::shared_memory;
namespace layout = shared_memory::layout;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Memory of exactly this size, read through a span as the simulator's is
    // read through its descriptor.
    std::vector<std::byte> memory(size);
    if (size > 0)
        std::memcpy(memory.data(), data, size);
    shared_memory::MemoryReader reader(memory);
    reader.take();
    if (size >= layout::header::size) {
        // The first take only noted the tick: make every slot newer.
        for (std::int32_t slot = 0; slot < layout::max_buffers; ++slot) {
            std::int32_t tick;
            std::byte* at = memory.data() + layout::buffer_slot::at(slot) + layout::buffer_slot::tick_count;
            std::memcpy(&tick, at, sizeof tick);
            tick = static_cast<std::int32_t>(static_cast<std::uint32_t>(tick) + 1);
            std::memcpy(at, &tick, sizeof tick);
        }
    }
    if (auto state = reader.take().state) {
        (void)shared_memory::read_telemetry(*state, 1);
        (void)shared_memory::read_session_info(*state);
        (void)shared_memory::read_standings(*state, 1);
    }
    return 0;
}
