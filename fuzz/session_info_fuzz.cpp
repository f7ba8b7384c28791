// Any bytes as the simulator's session text: decoding, quoting the free-text
// values and parsing end in a document or a message, and the queries read
// any document without failing.

#include "sim_bridge/adapters/iracing/shared_memory/session_info_parser.hpp"
#include "sim_bridge/adapters/iracing/shared_memory/session_info_query.hpp"
#include "sim_bridge/adapters/iracing/shared_memory/standings_query.hpp"
#include "sim_bridge/adapters/iracing/shared_memory/telemetry_query.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace shared_memory = sim_bridge::adapters::iracing::shared_memory;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto document = shared_memory::parse_session_info(text);
    if (!document)
        return 0;
    auto vars = std::make_shared<const shared_memory::VarTable>(*shared_memory::VarTable::parse({}, 0, 0));
    shared_memory::SimState state(vars, {},
                                  std::make_shared<const shared_memory::YamlValue>(std::move(*document)));
    (void)shared_memory::read_telemetry(state, 1);
    (void)shared_memory::read_session_info(state);
    (void)shared_memory::read_standings(state, 1);
    return 0;
}
