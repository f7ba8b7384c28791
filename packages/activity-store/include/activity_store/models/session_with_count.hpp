#pragma once
// A session with the number of its stored activities, as the counted session
// list returns it. Its JSON form is one flat object: the session's fifteen
// keys, then "activityCount".

#include "activity_store/models/race_session.hpp"

#include <cstdint>
#include <string>

namespace activity_store {

struct SessionWithCount {
    RaceSession session;
    std::int32_t activity_count = 0;

    bool operator==(const SessionWithCount&) const = default;
};

// Found by argument-dependent lookup from the JSON writer, alone or in lists.
void write_value(std::string& out, const SessionWithCount& value);

} // namespace activity_store
