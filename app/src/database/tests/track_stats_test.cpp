#include "session_db_fixture.hpp"
