/*
 * Supplies one error code, from a category of its own, for input that stops too early.
 */
#include "end_of_file_error.hpp"

#include <string>

namespace activity_store::telemetry {
namespace {

class EndOfFileCategory final : public std::error_category {
  public:
    const char* name() const noexcept override { return "telemetry_io"; }
    std::string message(int) const override { return "unexpected end of file"; }
};

} // namespace

std::error_code unexpected_end_of_file() {
    // An error_code keeps only a pointer to its category, so the category must be static.
    static const EndOfFileCategory category;
    return {1, category};
}

} // namespace activity_store::telemetry
