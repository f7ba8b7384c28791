// The end of a recording: one incomplete file per remaining lap, their rows,
// and the clean-up of the session's buffer and active file.

#include "activity_store/telemetry/telemetry_file.hpp"
#include "activity_store/telemetry/telemetry_paths.hpp"
#include "telemetry_fixture.hpp"

namespace activity_store::testing {
namespace {

using base::log::Level;
using namespace telemetry;

class EndRecordingTest : public RecordingSessionTest {
  protected:
    std::filesystem::path active() const { return active_file_path(root(), "abc"); }
};

// Two laps are still buffered when the recording ends, and each must come back as its own file,
// record and row, in lap order.
TEST_F(EndRecordingTest, RemainingLapsGoToIncompleteFilesAndRows) {
    auto lap12 = lap_samples(12, 9, 700.0f);
    auto lap13 = lap_samples(13, 3, 800.0f);
    push("abc", lap12);
    push("abc", lap13);
    // Creates the active file, so that its absence after the end shows a removal.
    flush_active("abc");

    base::log::Capture capture;
    auto records = end("abc");
    ASSERT_EQ(records.size(), 2u);
    // The last part of the id is known only at run time, so it is cut from the first record: an id
    // ending in "_12_345" gives "345". Both laps are then checked against it, which also requires
    // that one call uses the same value for all its files.
    auto seconds = records[0].id.substr(records[0].id.rfind('_') + 1);
    for (const auto& [record, lap, samples] :
         {std::tuple(records[0], 12, lap12), std::tuple(records[1], 13, lap13)}) {
        std::string name = fmt::format("incomplete_lap{}_{}.bin", lap, seconds);
        EXPECT_EQ(record.id, fmt::format("tf_abc_incomplete_{}_{}", lap, seconds));
        EXPECT_EQ(record.file_path, "abc/" + name);
        EXPECT_EQ(record.lap, lap);
        // Rows first made by the end of a recording carry this source, while those made by a lap
        // flush carry Kerbwise.
        EXPECT_EQ(record.source, ActivitySource::Skimla);
        EXPECT_EQ(record.sample_count, static_cast<std::int32_t>(samples.size()));
        EXPECT_EQ(record.file_size,
                  static_cast<std::int64_t>(std::filesystem::file_size(folder("abc") / name)));
        EXPECT_EQ(read_telemetry_file(folder("abc") / name).value(), samples);
    }
    EXPECT_EQ(capture.messages("activity_store::telemetry_file", Level::Info),
              (std::vector<std::string>{"Flushed incomplete lap 12 to file: 9 samples",
                                        "Flushed incomplete lap 13 to file: 3 samples"}));
    EXPECT_TRUE(capture.contains(Level::Debug, "activity_store::telemetry_file",
                                 "Ended telemetry buffer for session abc"));
    EXPECT_FALSE(std::filesystem::exists(active()));
    EXPECT_FALSE(std::filesystem::exists(folder("abc") / extended_file_name));
    // The buffer and its flush index must both be gone, not merely emptied.
    EXPECT_EQ(manager().buffered_samples("abc"), std::nullopt);
    EXPECT_EQ(manager().flush_index("abc"), std::nullopt);

    auto stored = rows();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[0].source, ActivitySource::Skimla);
    // Ending again is no error: with the buffer gone, the answer is an empty list.
    EXPECT_EQ(end("abc"), std::vector<TelemetryFileRecord>());
}

// The row of a flushed lap is repointed at the lap's incomplete file; the lap file stays.
TEST_F(EndRecordingTest, LapWithARowKeepsItsIdAndSource) {
    push("abc", lap_samples(12, 5, 10.0f));
    ASSERT_TRUE(flush_lap("abc", 12));
    // Read from the stored row because the record a flush answers with writes its time in another
    // format, RFC 3339 with an offset, and would not compare equal.
    auto created = rows().at(0).created_at;
    push("abc", lap_samples(12, 2, 20.0f));
    auto records = end("abc");
    ASSERT_EQ(records.size(), 1u);
    auto stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].id, "tf_abc_12");
    EXPECT_EQ(stored[0].source, ActivitySource::Kerbwise);
    EXPECT_EQ(stored[0].created_at, created);
    EXPECT_EQ(stored[0].file_path, records[0].file_path);
    // The incomplete file holds only what was still buffered: 5 samples went out with the lap
    // flush, so the row now counts the 2 late ones, not 7.
    EXPECT_EQ(stored[0].sample_count, 2);
    EXPECT_TRUE(std::filesystem::exists(lap_file_path(root(), "abc", 12)));
}

TEST_F(EndRecordingTest, EmptyOrMissingBuffers) {
    // An empty buffer: no file, and the active file goes.
    write_bytes(active(), {1, 2, 3});
    // The answer is empty here and for the missing buffer below; what differs is whether the
    // active file survives.
    EXPECT_EQ(end("abc"), std::vector<TelemetryFileRecord>());
    EXPECT_EQ(names_in(folder("abc")), std::vector<std::string>());

    // No buffer in this process: the active file belongs to a recording to be recovered later.
    write_bytes(active_file_path(root(), "other"), {1, 2, 3});
    base::log::Capture capture;
    EXPECT_EQ(end("other"), std::vector<TelemetryFileRecord>());
    EXPECT_TRUE(std::filesystem::exists(active_file_path(root(), "other")));
    // The end is logged even when there was no buffer to end.
    EXPECT_TRUE(capture.contains(Level::Debug, "activity_store::telemetry_file",
                                 "Ended telemetry buffer for session other"));
}

// A failed file write keeps the laps not yet written, and the active file.
TEST_F(EndRecordingTest, FailedWriteKeepsWhatWasNotWritten) {
    auto lap3 = lap_samples(3, 6, 30.0f);
    push("abc", lap3);
    // Has to come before the folder is frozen, as it writes the active file into it.
    flush_active("abc");
    {
        // The freeze lasts for this block only, so the second end below can write its files.
        FrozenFolder frozen(folder("abc"));
        if (!frozen.frozen())
            GTEST_SKIP() << "this file system cannot freeze a folder";
        EXPECT_TRUE(failed_call(activity_end_telemetry, {{"sessionId", "abc"}}).starts_with("IO error: "));
    }
    // Samples may leave the buffer only once their file is written, and the active file may go
    // only once all laps are out. Otherwise a failed write would lose lap 3, or leave nothing to
    // recover after a crash.
    EXPECT_EQ(buffered("abc"), lap3);
    EXPECT_TRUE(std::filesystem::exists(active()));
    EXPECT_TRUE(rows().empty());
    // The retry writes the one kept lap and then finishes the clean-up.
    ASSERT_EQ(end("abc").size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(active()));
}

// The file is written before its row, so when the database refuses the row for want of a session,
// the samples are already on disk.
TEST_F(EndRecordingTest, SessionWithoutRowKeepsItsFiles) {
    init("no-row");
    push("no-row", lap_samples(1, 3, 1.0f));
    EXPECT_EQ(failed_call(activity_end_telemetry, {{"sessionId", "no-row"}}),
              "Database error: FOREIGN KEY constraint failed");
    auto names = names_in(folder("no-row"));
    ASSERT_EQ(names.size(), 1u);
    // Only the prefix is fixed; the rest of the name changes from run to run.
    EXPECT_TRUE(names[0].starts_with("incomplete_lap1_"));
    // Despite the error the buffer was released, so a second end neither fails again nor writes
    // the lap twice.
    EXPECT_EQ(end("no-row"), std::vector<TelemetryFileRecord>());
}

} // namespace
} // namespace activity_store::testing
