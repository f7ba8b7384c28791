#pragma once
// Recording written sample files in telemetry_files. A row the database takes
// no writes for (its disk full, its file read-only, busy past the timeout) is
// kept in the manager and written before the next row that is recorded, so
// that a lap file written while the database refused is not left without its
// row. The rows of one call go in order; a kept row is written once.

#include "activity_store/activity_store.hpp"
#include "activity_store/models/telemetry_file_record.hpp"
#include "activity_store/telemetry/telemetry_manager.hpp"

#include <vector>

namespace activity_store::telemetry {

// Writes the kept rows, then `records`, in order. When the database takes no
// writes, the rows not yet written are kept and the error is answered; any
// other refusal of a new row ends the call with its error (the rows after it
// not written), and a kept row refused so is given up with a warning.
StoreResult<void> record_files(const ActivityStore& store, TelemetryManager& manager,
                               std::vector<TelemetryFileRecord> records);

} // namespace activity_store::telemetry
