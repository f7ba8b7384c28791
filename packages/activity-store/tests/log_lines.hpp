#pragma once
// Captured log lines in a form tests compare as a whole, in order.

#include "base/log.hpp"

#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace activity_store::testing {

struct Line {
    base::log::Level level;
    std::string message;
    bool operator==(const Line&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Line& line) {
    return out << base::log::level_name(line.level) << " " << line.message;
}

// The lines of one target.
inline std::vector<Line> lines_of(const base::log::Capture& capture, std::string_view target) {
    std::vector<Line> lines;
    for (const auto& record : capture.records())
        if (record.target == target)
            lines.push_back({record.level, record.message});
    return lines;
}

} // namespace activity_store::testing
