/*
 * Finds a car's entry in the session information's driver list. An entry without a readable
 * integer CarIdx counts as the car at its own list position, so the entry at index 3 then stands
 * for car 3.
 */
#include "sim_bridge/adapters/iracing/shared_memory/driver_list.hpp"

namespace sim_bridge::adapters::iracing::shared_memory {

std::int32_t car_idx_of(const YamlValue& driver, std::size_t list_index) {
    const YamlValue* value = driver.find("CarIdx");
    auto idx = value ? value->int32() : std::nullopt;
    return idx.value_or(static_cast<std::int32_t>(list_index));
}

const YamlValue* driver_entry_of_car(const YamlValue& session_info, std::int32_t car_idx) {
    const YamlValue* drivers = session_info.find_path({"DriverInfo", "Drivers"});
    if (!drivers || drivers->kind() != YamlValue::Kind::List)
        return nullptr;
    // With duplicates the first match wins.
    for (std::size_t i = 0; i < drivers->size(); ++i)
        if (car_idx_of(*drivers->at(i), i) == car_idx)
            return drivers->at(i);
    return nullptr;
}

} // namespace sim_bridge::adapters::iracing::shared_memory
