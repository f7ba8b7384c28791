#pragma once
// The store handle of one application process: the shared database
// connection, the telemetry slot and the application's own source. Copies
// share the connection and the slot.

#include "activity_store/db/activity_database.hpp"
#include "activity_store/error.hpp"
#include "activity_store/models/activity_source.hpp"

#include <filesystem>
#include <memory>
#include <mutex>

namespace activity_store {

class TelemetryManager;

// Empty until the first recording command creates the manager. The mutex is
// held for the whole of each recording command, file and database work
// included, and is always taken before the database connection's mutex.
struct TelemetrySlot {
    std::mutex mutex;
    std::shared_ptr<TelemetryManager> manager;
};

struct ActivityStore {
    db::ActivityDatabase database;
    std::shared_ptr<TelemetrySlot> telemetry;
    ActivitySource source;

    // Opens `activities.db` at its default place (creating and migrating it)
    // with an empty telemetry slot, and logs the store's start-up line. The
    // Orbel folder and all it holds are first made the user's alone.
    static StoreResult<ActivityStore> open(ActivitySource source);
    static StoreResult<ActivityStore> open_at(const std::filesystem::path& db_path, ActivitySource source);
};

} // namespace activity_store
