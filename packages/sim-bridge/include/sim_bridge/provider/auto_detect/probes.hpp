#pragma once
// Shared-memory probes: does a simulator's telemetry memory exist at this
// moment, and may this process read it? Each opens the simulator's named
// mapping read-only and closes it at once; none logs or keeps anything open.
// A probe cannot tell apart two simulators that share one mapping name
// (Assetto Corsa and ACC, rFactor 2 and Le Mans Ultimate).

#include <string_view>

namespace sim_bridge {

inline constexpr std::string_view assetto_corsa_mapping_name = "Local\\acpmf_physics";
inline constexpr std::string_view rfactor2_mapping_name = "$rFactor2SMMP_Telemetry$";
inline constexpr std::string_view ams2_mapping_name = "$pcars2$";

bool probe_iracing_shared_memory();
bool probe_assetto_corsa_shared_memory();
bool probe_acc_shared_memory();
bool probe_rfactor2_shared_memory();
bool probe_lmu_shared_memory();
bool probe_ams2_shared_memory();

} // namespace sim_bridge
