#pragma once
// The tables and indexes of session_data.db.

#include "base/sqlite/connection.hpp"

#include <expected>
#include <string>

namespace kerbwise::database {

// Runs every schema statement, each by itself and without a transaction; the
// first failure ends the run with its message (what was created stays).
std::expected<void, std::string> create_schema(base::sqlite::Connection& connection);

} // namespace kerbwise::database
