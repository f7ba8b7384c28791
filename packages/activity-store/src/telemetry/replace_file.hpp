#pragma once
// Writing a file so that its name only ever shows a complete version: the
// bytes go to a hidden temporary file in the same folder, reach the disk,
// and the temporary file is renamed over the target. A failure at any step
// leaves the earlier file, or none, and removes the temporary file.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <span>
#include <system_error>

namespace activity_store::telemetry {

std::expected<void, std::error_code> replace_file(const std::filesystem::path& target,
                                                  std::initializer_list<std::span<const std::uint8_t>> parts);

} // namespace activity_store::telemetry
