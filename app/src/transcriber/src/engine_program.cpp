#include "kerbwise/transcriber/engine_program.hpp"

#include <system_error>

namespace kerbwise::transcriber {

std::filesystem::path engine_program_beside_this_program() {
    std::error_code error;
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return std::filesystem::path(engine_program_name); // refused with a clear text at the first start
    return self.parent_path() / engine_program_name;
}

} // namespace kerbwise::transcriber
