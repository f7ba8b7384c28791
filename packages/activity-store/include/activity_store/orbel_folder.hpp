#pragma once
// The folder that the daemon and the desktop application share: `Orbel` below
// the roaming data folder. The activity database, the telemetry files, the
// daemon's lock and (without a runtime folder) its socket live in it.

#include "activity_store/error.hpp"

#include <filesystem>
#include <optional>
#include <string_view>

namespace activity_store {

inline constexpr std::string_view orbel_folder_name = "Orbel";

// Nothing when there is no data folder.
std::optional<std::filesystem::path> orbel_folder();

// The Orbel folder, or the folder `below` inside it, created with its
// parents; both are made private (mode 0700, the user's own). InvalidData
// "Could not find data directory" when there is no data folder; Io when it
// cannot be created or made private.
StoreResult<std::filesystem::path> make_orbel_folder(std::string_view below = {});

} // namespace activity_store
