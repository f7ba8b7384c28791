#pragma once
// The I/O error of input that ends before the bytes it must hold. The system
// has no error number for it; its text is "unexpected end of file".

#include <system_error>

namespace activity_store::telemetry {

std::error_code unexpected_end_of_file();

} // namespace activity_store::telemetry
