/*
 * Rethrows the pointer, which must not be null, to reach its text; exceptions outside
 * std::exception read as "unknown error".
 */
#include "base/command_result.hpp"

namespace base {

std::string command_failed_message(std::string_view name, std::exception_ptr error) {
    std::string what = "unknown error";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& exception) {
        what = exception.what();
    } catch (...) {
    }
    return "Command " + std::string(name) + " failed: " + what;
}

} // namespace base
