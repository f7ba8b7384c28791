#pragma once
// The drivers of the session information (`DriverInfo` → `Drivers`), one
// entry a car. An entry names its car by `CarIdx`, which need not be its
// place in the list: a spectator may be car 63 of a 24-entry list.

#include "sim_bridge/adapters/iracing/shared_memory/yaml_value.hpp"

#include <cstddef>
#include <cstdint>

namespace sim_bridge::adapters::iracing::shared_memory {

// The entry's `CarIdx`, or its place in the list when it has none.
std::int32_t car_idx_of(const YamlValue& driver, std::size_t list_index);

// The entry of car `car_idx`, or null (no list, no such car).
const YamlValue* driver_entry_of_car(const YamlValue& session_info, std::int32_t car_idx);

} // namespace sim_bridge::adapters::iracing::shared_memory
