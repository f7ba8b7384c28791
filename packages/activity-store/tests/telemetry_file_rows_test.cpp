// Telemetry-file metadata in `telemetry_files`: one row per session and lap,
// the kept columns of an update, and the listing rule.

#include "activity_store/db/session_rows.hpp"
#include "activity_store/db/telemetry_file_rows.hpp"
#include "db_fixture.hpp"

namespace {

using namespace activity_store;
using activity_store::testing::ok;
using activity_store::testing::session;
using activity_store::testing::StoreTest;
using activity_store::testing::telemetry_file;

class TelemetryFileRows : public StoreTest {
  protected:
    // The session row must come first: telemetry_files has a foreign key to sessions, and a file
    // of an unknown session is refused.
    void SetUp() override {
        StoreTest::SetUp();
        ASSERT_TRUE(db::upsert_session(db(), session("s1")));
    }

    // Joins the ids in listing order, each followed by a space, so one string comparison checks
    // both which rows are listed and how they are sorted.
    std::string ids() const {
        std::string out;
        for (const auto& file : ok(db::get_session_telemetry_files(db(), "s1")))
            out += file.id + " ";
        return out;
    }
};

TEST_F(TelemetryFileRows, SameSessionAndLapUpdatesTheFileButKeepsIdSourceAndCreation) {
    // Both records are for session s1 and lap 3 but differ in id, so the second upsert meets the
    // first one's row and must update it instead of adding another.
    auto first = telemetry_file("first", "s1", 3);
    first.start_frame = 100;
    first.created_at = "2026-12-15T20:57:52+00:00"; // never written
    auto second = telemetry_file("second", "s1", 3);
    second.file_path = "s1/lap_003.bin";
    second.file_size = 2048;
    second.sample_count = 120;
    second.start_time = 12;
    second.end_time = 99.5;
    second.end_frame = 900;
    second.source = ActivitySource::Skimla;
    ASSERT_TRUE(db::upsert_telemetry_file(db(), first));
    // The stored time is read before the second upsert, so that the comparison below can show the
    // update left it alone. Its 19 characters also set it apart from the 25-character text in the
    // record.
    std::string created = scalar("SELECT created_at FROM telemetry_files");
    EXPECT_EQ(created.size(), 19u) << created; // SQLite's "YYYY-MM-DD HH:MM:SS"
    ASSERT_TRUE(db::upsert_telemetry_file(db(), second));

    // Everything not overwritten here must come from the second record, including start_frame,
    // where the 100 set on the first record is not expected to survive.
    auto expected = second;
    expected.id = "first";
    expected.source = ActivitySource::Kerbwise;
    expected.created_at = created;
    EXPECT_EQ(*db::get_session_telemetry_files(db(), "s1"), std::vector<TelemetryFileRecord>{expected});
}

TEST_F(TelemetryFileRows, FilesWithoutALapNeverConflict) {
    ASSERT_TRUE(db::upsert_telemetry_file(db(), telemetry_file("lap2", "s1", 2)));
    // SQL treats NULLs as distinct in a unique constraint, so two files without a lap can share a
    // session. They are matched by neither session nor lap, and each upsert inserts a row.
    ASSERT_TRUE(db::upsert_telemetry_file(db(), telemetry_file("whole_a", "s1", std::nullopt)));
    ASSERT_TRUE(db::upsert_telemetry_file(db(), telemetry_file("whole_b", "s1", std::nullopt)));
    // The upsert resolves only a clash of session and lap. A repeated id with no lap is therefore
    // an error, not an update.
    EXPECT_EQ(
        db::upsert_telemetry_file(db(), telemetry_file("whole_a", "s1", std::nullopt)).error().to_string(),
        "Database error: UNIQUE constraint failed: telemetry_files.id");
    EXPECT_EQ(db::upsert_telemetry_file(db(), telemetry_file("x", "ghost", 1)).error().to_string(),
              "Database error: FOREIGN KEY constraint failed");
    // SQLite sorts NULL before numbers, so the files without a lap precede lap 2 although that one
    // was inserted first.
    EXPECT_EQ(ids(), "whole_a whole_b lap2 ");
}

TEST_F(TelemetryFileRows, UnreadableRowsAreLeftOut) {
    const std::string columns =
        "(id, session_id, lap, file_path, file_size, sample_count, start_time, end_time, "
        "source, created_at)";
    // Raw SQL is used to store values that a typed record could not carry, such as a blob as
    // source, a NULL creation time or a fractional size.
    raw(db(), "INSERT INTO telemetry_files " + columns +
                  " VALUES "
                  "('empty_source', 's1', 1, 'p', 1, 1, 12, 2.0, '', '2026-01-01 00:00:00'),"
                  "('odd_source', 's1', 2, 'p', 1, 1, 1.0, 2.0, 'foo', '2026-01-01 00:00:00'),"
                  "('blob_source', 's1', 3, 'p', 1, 1, 1.0, 2.0, x'00', '2026-01-01 00:00:00'),"
                  "('no_creation', 's1', 4, 'p', 1, 1, 1.0, 2.0, 'kerbwise', NULL),"
                  "('real_size', 's1', 5, 'p', 1.5, 1, 1.0, 2.0, 'kerbwise', '2026-01-01 00:00:00');");
    // One bad row is skipped without failing the listing, so the call still succeeds with the two
    // rows that can be read.
    EXPECT_EQ(ids(), "empty_source odd_source ");
    auto files = *db::get_session_telemetry_files(db(), "s1");
    EXPECT_EQ(files[0].source, ActivitySource::Import);
    EXPECT_EQ(files[0].start_time, 12.0);
    // A text that names no known source, here 'foo', does not make the row unreadable: it reads as
    // Import. Only a source of the wrong type, like the blob, drops the row.
    EXPECT_EQ(files[1].source, ActivitySource::Import);
}

} // namespace
