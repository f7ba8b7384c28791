/*
 * Makes session and activity rows from plain counters, with no clock or random source, so that
 * benchmarks comparing two ways of storing or querying work on equal data. The session's id is
 * what ties activities to it.
 */
#pragma once
// The activity benchmarks' rows: sessions and the activities recorded in them.

#include "activity_store/models/race_activity_record.hpp"
#include "activity_store/models/race_session.hpp"

#include <string>
#include <vector>

namespace kerbwise::bench {

inline activity_store::RaceSession bench_session(int n) {
    activity_store::RaceSession s;
    s.id = "sess_" + std::to_string(n);
    s.track_name = "spa";
    s.session_type = "race";
    s.started_at = "2026-12-15T20:00:00Z";
    s.source = activity_store::ActivitySource::Skimla;
    return s;
}

// The id joins session and index, so rows of different sessions do not clash. `first` continues a
// session: first 100 and count 50 give indexes 100 to 149.
inline std::vector<activity_store::RaceActivityRecord> bench_activities(const std::string& session_id,
                                                                        int count, int first = 0) {
    std::vector<activity_store::RaceActivityRecord> out;
    out.reserve(static_cast<std::size_t>(count));
    for (int i = first; i < first + count; ++i) {
        activity_store::RaceActivityRecord a;
        a.id = "act_" + session_id + "_" + std::to_string(i);
        a.session_id = session_id;
        // Index 0, 3, 6 and so on are "position", the other two thirds "incident".
        a.category = i % 3 ? "incident" : "position";
        a.activity_type = "off_track";
        a.timestamp = 1781553472000 + i;
        a.session_time = 0.5 * i;
        // Integer division: indexes 0 to 49 are lap 0, 50 to 99 lap 1.
        a.lap = i / 50;
        a.track_position = 0.25;
        a.description = "Off track";
        a.importance = i % 3;
        a.involves_player = i % 2 == 0;
        a.source = activity_store::ActivitySource::Skimla;
        a.data = R"({"incidentDelta":2})";
        out.push_back(std::move(a));
    }
    return out;
}

} // namespace kerbwise::bench
