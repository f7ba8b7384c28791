#pragma once
// Test support: files a test leaves behind for people to look at
// (screenshots, the application's logs), kept after the run under
// <build>/test-artifacts/<suite>/<test>/, or <suite>/ outside a test (while a
// suite sets up or tears down).

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace kerbwise::testing {

// The folder of the running test (or suite), made when first asked for.
std::filesystem::path artifact_folder();

// Writes the bytes to <artifact folder>/<name>; answers the file's path.
std::expected<std::filesystem::path, std::string> save_artifact(std::string_view name,
                                                                std::string_view bytes);

} // namespace kerbwise::testing
