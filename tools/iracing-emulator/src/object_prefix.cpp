/*
 * Holds a name prefix in a process-wide environment variable for as long as a ScopedObjectPrefix
 * lives, so that shared memory and events of separate runs need not collide. The constructors
 * generate or take the prefix.
 */
#include "iracing_emulator/object_prefix.hpp"

#include "platform/named_event.hpp"
#include "platform/object_name.hpp"
#include "platform/shared_memory.hpp"
#include "sim_bridge/adapters/iracing/shared_memory/memory_layout.hpp"
#include "sim_bridge/provider/auto_detect/probes.hpp"

#include <atomic>
#include <cstdlib>
#include <unistd.h>
#include <utility>

namespace iracing_emulator {
namespace {

namespace layout = sim_bridge::adapters::iracing::shared_memory::layout;

std::string variable() {
    return std::string(platform::object_prefix_variable);
}

void remove_objects() {
    platform::SharedMemory::remove(layout::mapping_name);
    platform::NamedEvent::remove(layout::data_valid_event_name);
    platform::SharedMemory::remove(sim_bridge::assetto_corsa_mapping_name);
    platform::SharedMemory::remove(sim_bridge::rfactor2_mapping_name);
    platform::SharedMemory::remove(sim_bridge::ams2_mapping_name);
}

} // namespace

ScopedObjectPrefix::ScopedObjectPrefix() {
    static std::atomic<int> counter{0};
    // The pid separates processes and the counter separates instances within one: process 812 gets
    // kwtest-812-0-, then kwtest-812-1-.
    m_prefix = "kwtest-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-";
    ::setenv(variable().c_str(), m_prefix.c_str(), 1);
}

ScopedObjectPrefix::ScopedObjectPrefix(std::string prefix) : m_prefix(std::move(prefix)) {
    ::setenv(variable().c_str(), m_prefix.c_str(), 1);
}

ScopedObjectPrefix::~ScopedObjectPrefix() {
    // Runs before the unset, while the environment still holds the prefix.
    remove_objects();
    ::unsetenv(variable().c_str());
}

} // namespace iracing_emulator
