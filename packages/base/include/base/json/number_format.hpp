#pragma once
// Float texts: the JSON writer's shortest round-trip forms and the display
// form used in reader messages.

#include <string>

namespace base::json {

// Shortest text that reads back as the same double: "0.1", "7.0", "1e16",
// "1.5e-7". Non-finite values are written as null.
void append_f64(std::string& out, double value);

// The same for a 32-bit float, in its own shortest form (0.1f is "0.1").
void append_f32(std::string& out, float value);

// The nearest 32-bit float (ties to even). Magnitudes that round beyond the
// float range become infinities of their sign; a plain cast would leave that
// case undefined.
float narrow_to_f32(double value);

// Plain decimal without exponent, ".0" kept for whole numbers ("3.0",
// "0.0000001"); "NaN", "inf" and "-inf" for non-finite values.
std::string display_float(double value);

} // namespace base::json
