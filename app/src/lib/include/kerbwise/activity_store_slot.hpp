#pragma once
// The place of the "activity-store" plugin among the plugins. Until the
// activity store is part of the build, its commands answer that they are not
// available; every other name is unknown to it.

#include "desktop/plugin.hpp"

#include <memory>

namespace kerbwise {

std::unique_ptr<desktop::Plugin> make_activity_store_slot();

} // namespace kerbwise
