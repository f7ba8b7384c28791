#pragma once
// One activity found by the detector in one pass, before it becomes a stored
// record (ActivityDetector::to_record).

#include "activity_store/detector/activity_category.hpp"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace activity_store::detector {

struct DetectedActivity {
    std::string activity_type;   // "minor_incident", "overtake", "lap_pb", …
    std::string description;     // the line shown to the driver
    nlohmann::json data;         // an object; floats held widened to double, non-finite written as null
    double session_time = 0.0;   // of the snapshot that produced it
    std::int32_t lap = 0;        // a lap activity belongs to the lap it completed
    std::uint8_t importance = 0; // 0 to 2, higher is more important
    ActivityCategory category = ActivityCategory::Incident;
};

} // namespace activity_store::detector
