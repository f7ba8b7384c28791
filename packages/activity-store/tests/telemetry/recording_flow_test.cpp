// One recording as the page drives it: the session row, the start,
// interleaved pushes over three laps, two active flushes, the flushes of laps
// 1 and 2, the end; then what is on disk, in the rows and in the readers.

#include "activity_store/db/telemetry_file_rows.hpp"
#include "activity_store/telemetry/telemetry_file.hpp"
#include "activity_store/telemetry/telemetry_paths.hpp"
#include "telemetry_fixture.hpp"

namespace activity_store::testing {
namespace {

using namespace telemetry;

// Drives one recording through init, pushes, active flushes, lap flushes and end, then compares
// the returned records, the files, the database rows and the reader answers. The order of calls is
// the test itself, since the flush counts depend on what was pushed and flushed before.
// Comparisons are exact, down to file modes and the full folder listing, which also shows that no
// active file is left.
class RecordingFlowTest : public TelemetryTest {};

TEST_F(RecordingFlowTest, ThreeLapsFromStartToEnd) {
    const std::string id = "iracing_1781553472_spa";
    // The laps follow each other in time: at 60 samples a second lap 1 ends near 101.983, before
    // the late sample at 101.99 and lap 2 at 102.0. Lap files in pushed order are therefore also
    // in time order.
    const auto lap1 = lap_samples(1, 120, 100.0f);
    const auto lap2 = lap_samples(2, 120, 102.0f);
    const auto lap3 = lap_samples(3, 40, 104.0f);
    const auto late1 = std::vector{sample(1, 101.99f, 0.999f)}; // arrives after lap 2 began

    start_session(id);
    init(id);
    push(id, lap1);
    EXPECT_EQ(flush_active(id), 120u);
    push(id, std::vector(lap2.begin(), lap2.begin() + 10));
    push(id, late1);
    push(id, std::vector(lap2.begin() + 10, lap2.end()));
    auto first = flush_lap(id, 1);
    push(id, std::vector(lap3.begin(), lap3.begin() + 25));
    // Lap 2 never reached the active file before lap 1's flush: it goes now with lap 3's first samples.
    EXPECT_EQ(flush_active(id), 145u);
    auto second = flush_lap(id, 2);
    // These last 15 samples are never flushed to the active file, yet the file written by the end
    // must hold all 40.
    push(id, std::vector(lap3.begin() + 25, lap3.end()));
    auto rest = end(id);

    ASSERT_TRUE(first && second);
    ASSERT_EQ(rest.size(), 1u);
    // The end stamps the incomplete file with a time the test cannot know, so it is cut from the
    // record id. The session id has underscores too, hence `rfind`.
    auto seconds = rest[0].id.substr(rest[0].id.rfind('_') + 1);
    const std::string incomplete = "incomplete_lap3_" + seconds + ".bin";
    EXPECT_EQ(names_in(folder(id)), (std::vector<std::string>{incomplete, "lap_001.bin", "lap_002.bin"}));
    // The driver's telemetry is theirs alone.
    for (const auto& private_folder : {root().parent_path(), root(), folder(id)})
        EXPECT_EQ(static_cast<unsigned>(std::filesystem::status(private_folder).permissions()), 0700u)
            << private_folder;

    auto all1 = lap1;
    all1.push_back(late1[0]);
    // Laps flushed by number carry `Kerbwise`, the lap written by the end carries `Skimla`. The
    // tuples hold references, so the records and sample lists must outlive the table.
    const std::tuple<const TelemetryFileRecord&, std::string, std::string,
                     const std::vector<TelemetrySample>&, ActivitySource>
        expected[] = {
            {*first, "tf_" + id + "_1", "lap_001.bin", all1, ActivitySource::Kerbwise},
            {*second, "tf_" + id + "_2", "lap_002.bin", lap2, ActivitySource::Kerbwise},
            {rest[0], "tf_" + id + "_incomplete_3_" + seconds, incomplete, lap3, ActivitySource::Skimla},
        };
    auto rows = ok(db::get_session_telemetry_files(store().database, id));
    ASSERT_EQ(rows.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto& [record, record_id, name, samples, source] = expected[i];
        SCOPED_TRACE(name);
        auto path = folder(id) / name;
        EXPECT_EQ(read_telemetry_file(path).value(), samples);
        EXPECT_EQ(static_cast<unsigned>(std::filesystem::status(path).permissions()), 0600u);
        EXPECT_EQ(record.id, record_id);
        EXPECT_EQ(record.file_path, id + "/" + name);
        EXPECT_EQ(record.file_size, static_cast<std::int64_t>(std::filesystem::file_size(path)));
        EXPECT_EQ(record.sample_count, static_cast<std::int32_t>(samples.size()));
        EXPECT_EQ(record.start_time, static_cast<double>(samples.front().session_time));
        EXPECT_EQ(record.end_frame, samples.back().replay_frame);
        EXPECT_EQ(record.source, source);
        auto row = rows[i];
        // The creation time is the one field in which the row may differ from the returned record.
        row.created_at = record.created_at;
        EXPECT_EQ(row, record);
    }

    EXPECT_EQ(samples_answer(activity_read_lap_telemetry, {{"sessionId", id}, {"lap", 1}}), all1);
    auto everything = samples_answer(activity_read_telemetry_time_range,
                                     {{"sessionId", id}, {"startTime", 0.0}, {"endTime", 1000.0}});
    // 121 samples of lap 1 with the late one, 120 of lap 2 and 40 of lap 3.
    EXPECT_EQ(everything.size(), 281u);
    EXPECT_TRUE(std::ranges::is_sorted(everything, {}, &TelemetrySample::session_time));
    EXPECT_EQ(ok_call(activity_get_live_telemetry, {{"sessionId", id}, {"maxSamples", 100}}), "[]");
}

} // namespace
} // namespace activity_store::testing
