/*
 * Builds the display name of a struct by prefixing its name.
 */
#include "base/json/read.hpp"

namespace base::json::detail {

std::string fmt_struct_name(std::string_view name) {
    return "struct " + std::string(name);
}

} // namespace base::json::detail
