#pragma once
// The lap statistics of one session. Absent figures are written as null.

#include "base/json/fields.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace activity_store {

struct LapStats {
    std::string session_id;
    std::int32_t total_laps = 0;
    std::int32_t valid_laps = 0;
    std::optional<double> best_lap_time; // over the valid laps that have a time
    std::optional<std::int32_t> best_lap_number;
    std::optional<double> average_lap_time;
    std::optional<double> best_sector1; // each over the valid laps that have it
    std::optional<double> best_sector2;
    std::optional<double> best_sector3;
    std::optional<double> theoretical_best; // the three best sectors, when all are known
    std::optional<double> consistency;      // population standard deviation; 3 valid laps at least

    bool operator==(const LapStats&) const = default;
};

constexpr auto record_description(std::type_identity<LapStats>) {
    using base::json::field;
    using S = LapStats;
    return base::json::record<S>(
        "LapStats", field<&S::session_id>("sessionId"), field<&S::total_laps>("totalLaps"),
        field<&S::valid_laps>("validLaps"), field<&S::best_lap_time>("bestLapTime"),
        field<&S::best_lap_number>("bestLapNumber"), field<&S::average_lap_time>("averageLapTime"),
        field<&S::best_sector1>("bestSector1"), field<&S::best_sector2>("bestSector2"),
        field<&S::best_sector3>("bestSector3"), field<&S::theoretical_best>("theoreticalBest"),
        field<&S::consistency>("consistency"));
}

} // namespace activity_store
