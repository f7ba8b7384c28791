#pragma once
// The speech engine's program, which lies beside the program that starts
// it, as the daemon does.

#include <filesystem>
#include <string_view>

namespace kerbwise::transcriber {

inline constexpr std::string_view engine_program_name = "kerbwise-transcriber";

std::filesystem::path engine_program_beside_this_program();

} // namespace kerbwise::transcriber
