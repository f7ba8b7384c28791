#pragma once
// The page's files as the build embedded them (generated from the frontend build).

#include "desktop/page_assets.hpp"

namespace kerbwise {

desktop::PageAssetTable page_assets();

} // namespace kerbwise
