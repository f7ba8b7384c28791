#pragma once
// One key-value store on disk: a JSON object in a file of its own. Reading
// never loses a file: one that holds no JSON object is kept aside (renamed
// with ".damaged-<unix seconds>" appended, and logged) and the store starts
// empty. Writing goes through a temporary file in the same folder that is
// flushed to the disk before it replaces the old one, so a crash leaves the
// old file or the new one whole, never a part of either.

#include <expected>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

namespace desktop {

// The stored object; an empty one when there is no file or it was kept aside.
// Fails when the file cannot be read, or is damaged and cannot be moved aside.
std::expected<nlohmann::ordered_json, std::string> load_store_file(const std::filesystem::path& file);

// Creates the folder when needed.
std::expected<void, std::string> save_store_file(const std::filesystem::path& file,
                                                 const nlohmann::ordered_json& values);

} // namespace desktop
