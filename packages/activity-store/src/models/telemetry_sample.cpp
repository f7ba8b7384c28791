/*
 * Reads a telemetry sample from parsed JSON and writes a list of samples as JSON text. Both hand
 * the work to the general base::json functions, and a value that cannot be read comes back as an
 * error.
 */
#include "activity_store/models/telemetry_sample.hpp"

#include "base/json/read.hpp"
#include "base/json/write.hpp"

namespace activity_store {

base::json::Expected<TelemetrySample> TelemetrySample::deserialize(const nlohmann::json& value) {
    return base::json::from_value<TelemetrySample>(value);
}

std::string serialize_telemetry_samples(const std::vector<TelemetrySample>& samples) {
    return base::json::to_json(samples);
}

} // namespace activity_store
