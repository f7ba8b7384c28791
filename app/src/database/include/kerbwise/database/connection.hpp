#pragma once
// The session database's connection is the shared SQLite connection owner.

#include "base/sqlite/connection.hpp"

namespace kerbwise::database {

using Connection = base::sqlite::Connection;

} // namespace kerbwise::database
