/*
 * Builds a fixed description of part of the database for a language model: tables with their
 * purpose, columns and example queries. It is written by hand and never looks at the database, so
 * a table or column renamed in the schema must be renamed here too. Five tables are described;
 * telemetry_snapshots, chat_messages with its full-text index, and standings_snapshots are left
 * out. Omitting a column does not hide it: sessions has average_lap_time and conditions, which are
 * not listed, yet the example with SELECT * returns them.
 */
#include "kerbwise/database/schema_description.hpp"

namespace kerbwise::database {

// The texts are what the language model reads; they stay as they are, even
// where "Unix timestamp" undersells the milliseconds stored.
std::vector<SchemaTableInfo> build_schema_description() {
    // Each entry gives the table name, its purpose, the columns as name, type and meaning, and
    // then the examples. An example should pass guarded_statement_text, since the model is likely
    // to copy its form: it has to begin with SELECT and contain none of the refused words, even
    // inside a longer name, so one that used created_at would be refused for CREATE. An example
    // with its own LIMIT, such as "LIMIT 5", passes that guard unchanged, while the one with
    // MIN(lap_time) gets a LIMIT appended.
    return {
        {"sessions",
         "Racing sessions (practice, qualifying, race)",
         {
             {"id", "TEXT", "Unique session ID"},
             {"sim", "TEXT", "Simulator (iRacing, ACC)"},
             {"track_name", "TEXT", "Track name"},
             {"car_name", "TEXT", "Car name"},
             {"session_type", "TEXT", "practice/qualifying/race"},
             {"started_at", "INTEGER", "Unix timestamp"},
             {"ended_at", "INTEGER", "Unix timestamp (nullable)"},
             {"total_laps", "INTEGER", "Laps completed"},
             {"best_lap_time", "REAL", "Best lap in seconds"},
         },
         {"SELECT * FROM sessions ORDER BY started_at DESC LIMIT 5"}},
        {"laps",
         "Individual lap records with sector times (supports 1-10+ sectors)",
         {
             {"id", "TEXT", "Lap ID"},
             {"session_id", "TEXT", "FK to sessions"},
             {"lap_number", "INTEGER", "Lap number"},
             {"lap_time", "REAL", "Lap time in seconds"},
             {"sectors", "TEXT",
              "JSON array of sector times e.g. [32.5, 45.2, 28.1] - supports any number of sectors"},
             {"valid", "INTEGER", "1=valid, 0=invalid"},
         },
         {"SELECT MIN(lap_time) FROM laps WHERE valid = 1",
          "SELECT lap_time, sectors FROM laps WHERE valid = 1 ORDER BY lap_time ASC LIMIT 5"}},
        {"session_competitors",
         "Drivers in each session with full details",
         {
             {"driver_name", "TEXT", "Driver name"},
             {"car_name", "TEXT", "Car name"},
             {"car_class", "TEXT", "Car class (GT3, LMP2, etc)"},
             {"car_number", "TEXT", "Car racing number"},
             {"team_name", "TEXT", "Team name"},
             {"country", "TEXT", "Driver nationality"},
             {"irating", "INTEGER", "iRating"},
             {"safety_rating", "REAL", "Safety rating"},
             {"license_level", "TEXT", "License (A, B, C, D, R)"},
             {"final_position", "INTEGER", "Final position"},
             {"class_position", "INTEGER", "Position in class"},
             {"best_lap_time", "REAL", "Best lap time"},
             {"incidents", "INTEGER", "Incident count"},
         },
         {"SELECT driver_name, COUNT(*) as races FROM session_competitors GROUP BY driver_name ORDER BY "
          "races DESC",
          "SELECT driver_name, AVG(irating) as avg_ir FROM session_competitors WHERE irating IS NOT NULL "
          "GROUP BY "
          "driver_name"}},
        {"incidents",
         "On-track incidents",
         {
             {"incident_type", "TEXT", "contact, off_track, etc"},
             {"involved_driver", "TEXT", "Other driver (if any)"},
             {"lap_number", "INTEGER", "Lap when occurred"},
         },
         {"SELECT involved_driver, COUNT(*) FROM incidents WHERE involved_driver IS NOT NULL GROUP BY "
          "involved_driver"}},
        {"activity_events",
         "Significant events: crashes, contacts, overtakes with full context",
         {
             {"event_type", "TEXT", "incident, contact, overtake, spin, yellow_flag, pit_entry, pit_exit"},
             {"severity", "TEXT", "info, warning, critical"},
             {"description", "TEXT", "Human-readable description"},
             {"lap_number", "INTEGER", "Lap number when event occurred"},
             {"track_pct", "REAL", "Track position 0.0-1.0"},
             {"context_json", "TEXT", "JSON with nearby drivers, speeds at time of event"},
         },
         {"SELECT * FROM activity_events WHERE event_type = 'contact' ORDER BY recorded_at DESC LIMIT 10",
          "SELECT event_type, COUNT(*) as count FROM activity_events GROUP BY event_type ORDER BY count DESC",
          "SELECT * FROM activity_events WHERE severity = 'critical' ORDER BY recorded_at DESC"}},
    };
}

} // namespace kerbwise::database
