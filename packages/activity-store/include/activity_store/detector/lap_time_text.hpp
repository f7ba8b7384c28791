#pragma once
// A lap time as the driver reads it: "1:23.456".

#include <string>

namespace activity_store::detector {

// Whole minutes (saturating at the 32-bit limits; 0 for NaN), then the
// remaining seconds zero-padded to "06.3". The seconds are rounded after the
// split, so 59.9996 reads "0:60.000".
std::string format_lap_time(double seconds);

} // namespace activity_store::detector
