#pragma once
// The folder of the speech-model files: kerbwise/models in the user's local
// application data. Nothing is created here.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kerbwise::models {

inline constexpr std::string_view no_local_data_dir_message = "Could not find local data directory";

std::expected<std::filesystem::path, std::string> models_dir();

// Whether the file system describes the entry at all (any kind counts).
bool metadata_readable(const std::filesystem::path& path);

} // namespace kerbwise::models
