#pragma once
// The bodies of the telemetry commands of the activity-store plugin, and the
// table that names them (the plugin routes each from it). Each takes what
// the plugin's get_store answered and the call's arguments, read under the
// command's name; it reads its arguments first (an argument error comes before
// anything else), then answers get_store's error unchanged, then runs.
// Answers are JSON text; errors are the store error's display text.

#include "activity_store/activity_store.hpp"
#include "base/command_result.hpp"
#include "base/json/command_args.hpp"

#include <array>
#include <expected>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <string_view>

namespace activity_store::telemetry {

// The store handle get_store hands out, or its error text ("Activity store
// not initialized").
using StoreAccess = std::expected<ActivityStore, std::string>;

using TelemetryCommandBody = base::CommandResult (*)(const StoreAccess& store,
                                                     const base::json::CommandArgs& args);

// Recording: sessionId; sessionId, sample; sessionId, samples. Each answers null.
base::CommandResult activity_init_telemetry(const StoreAccess& store, const base::json::CommandArgs& args);
base::CommandResult activity_push_telemetry(const StoreAccess& store, const base::json::CommandArgs& args);
base::CommandResult activity_push_telemetry_batch(const StoreAccess& store,
                                                  const base::json::CommandArgs& args);

// sessionId: the number of samples appended to the active file.
base::CommandResult activity_flush_active_telemetry(const StoreAccess& store,
                                                    const base::json::CommandArgs& args);
// sessionId, lap: the lap file's TelemetryFileRecord, or null.
base::CommandResult activity_flush_lap_telemetry(const StoreAccess& store,
                                                 const base::json::CommandArgs& args);
// sessionId: the TelemetryFileRecords of the incomplete files written.
base::CommandResult activity_end_telemetry(const StoreAccess& store, const base::json::CommandArgs& args);

// Readers: samples of a lap file (sessionId, lap); of a lap file within a
// track section (sessionId, lap, startPct, endPct); of every sample file of
// the session within a session-time range (sessionId, startTime, endTime);
// the newest buffered samples (sessionId, maxSamples); the session's
// telemetry_files rows (sessionId).
base::CommandResult activity_read_lap_telemetry(const StoreAccess& store,
                                                const base::json::CommandArgs& args);
base::CommandResult activity_read_telemetry_at_position(const StoreAccess& store,
                                                        const base::json::CommandArgs& args);
base::CommandResult activity_read_telemetry_time_range(const StoreAccess& store,
                                                       const base::json::CommandArgs& args);
base::CommandResult activity_get_live_telemetry(const StoreAccess& store,
                                                const base::json::CommandArgs& args);
base::CommandResult activity_get_session_telemetry_files(const StoreAccess& store,
                                                         const base::json::CommandArgs& args);

// daysToKeep: removes session folders untouched for that many days and the
// rows created before then; the number of folders removed.
base::CommandResult activity_cleanup_telemetry(const StoreAccess& store, const base::json::CommandArgs& args);

struct TelemetryCommand {
    std::string_view name;
    TelemetryCommandBody body;
};

inline constexpr auto telemetry_commands = std::to_array<TelemetryCommand>({
    {"activity_init_telemetry", &activity_init_telemetry},
    {"activity_push_telemetry", &activity_push_telemetry},
    {"activity_push_telemetry_batch", &activity_push_telemetry_batch},
    {"activity_flush_lap_telemetry", &activity_flush_lap_telemetry},
    {"activity_flush_active_telemetry", &activity_flush_active_telemetry},
    {"activity_end_telemetry", &activity_end_telemetry},
    {"activity_get_live_telemetry", &activity_get_live_telemetry},
    {"activity_get_session_telemetry_files", &activity_get_session_telemetry_files},
    {"activity_read_lap_telemetry", &activity_read_lap_telemetry},
    {"activity_read_telemetry_time_range", &activity_read_telemetry_time_range},
    {"activity_read_telemetry_at_position", &activity_read_telemetry_at_position},
    {"activity_cleanup_telemetry", &activity_cleanup_telemetry},
});

} // namespace activity_store::telemetry
