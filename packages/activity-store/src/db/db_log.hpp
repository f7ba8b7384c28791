/*
 * Gives the activity store's database code one shared log target.
 */
#pragma once

#include "base/log.hpp"

namespace activity_store::db {

inline constinit base::log::Target db_log{"activity_store::db"};

} // namespace activity_store::db
