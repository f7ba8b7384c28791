/*
 * Tests whether a simulator's shared memory can be opened, without reading it. Two pairs of probes
 * look for the same mapping name, so a success alone does not tell which simulator of the pair is
 * running; the detector matches the process name first.
 */
#include "sim_bridge/provider/auto_detect/probes.hpp"

#include "platform/shared_memory.hpp"
#include "sim_bridge/adapters/iracing/shared_memory/memory_layout.hpp"

namespace sim_bridge {

bool probe_iracing_shared_memory() {
    return platform::SharedMemory::can_open(adapters::iracing::shared_memory::layout::mapping_name);
}
bool probe_assetto_corsa_shared_memory() {
    return platform::SharedMemory::can_open(assetto_corsa_mapping_name);
}
bool probe_acc_shared_memory() {
    return platform::SharedMemory::can_open(assetto_corsa_mapping_name);
}
bool probe_rfactor2_shared_memory() {
    return platform::SharedMemory::can_open(rfactor2_mapping_name);
}
bool probe_lmu_shared_memory() {
    return platform::SharedMemory::can_open(rfactor2_mapping_name);
}
bool probe_ams2_shared_memory() {
    return platform::SharedMemory::can_open(ams2_mapping_name);
}

} // namespace sim_bridge
