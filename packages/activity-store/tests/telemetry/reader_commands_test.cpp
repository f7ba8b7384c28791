// The readers: one lap, a track section of a lap, a session-time range over
// every sample file, the live buffer and the list of file rows.

#include "activity_store/db/telemetry_file_rows.hpp"
#include "activity_store/telemetry/telemetry_file.hpp"
#include "activity_store/telemetry/telemetry_paths.hpp"
#include "telemetry_fixture.hpp"

#include <cmath>
#include <limits>

namespace activity_store::testing {
namespace {

using namespace telemetry;

// Sends JSON arguments to the reader commands and checks the decoded samples or the exact error.
// Lap files are written straight into the folder of session `abc`, so the lap, section and
// time-range readers run without a recording; the live reader needs `init` and `push` first, and
// the file list comes from database rows. `section` reads lap 2, so its samples must be in
// `lap_002.bin`.
class ReaderCommandsTest : public TelemetryTest {
  protected:
    void write_lap_file(std::string_view name, const std::vector<TelemetrySample>& samples) {
        std::filesystem::create_directories(folder("abc"));
        // A failed ASSERT leaves this helper alone: the test that called it still runs on to its
        // own checks.
        ASSERT_TRUE(write_telemetry_file(folder("abc") / name, samples));
    }
    std::vector<TelemetrySample> section(float start, float end) {
        return samples_answer(activity_read_telemetry_at_position,
                              {{"sessionId", "abc"}, {"lap", 2}, {"startPct", start}, {"endPct", end}});
    }
    std::vector<TelemetrySample> time_range(double start, double end, const char* session = "abc") {
        return samples_answer(activity_read_telemetry_time_range,
                              {{"sessionId", session}, {"startTime", start}, {"endTime", end}});
    }
    std::vector<TelemetrySample> live(const char* session, std::uint64_t max) {
        return samples_answer(activity_get_live_telemetry, {{"sessionId", session}, {"maxSamples", max}});
    }
};

TEST_F(ReaderCommandsTest, LapReaderAnswersTheFileOrWhyNot) {
    EXPECT_EQ(failed_call(activity_read_lap_telemetry, {{"sessionId", "abc"}, {"lap", 3}}),
              "Activity not found: Telemetry file not found: \"" + (folder("abc") / "lap_003.bin").string() +
                  "\"");
    auto lap3 = lap_samples(3, 25, 10.0f);
    write_lap_file("lap_003.bin", lap3);
    EXPECT_EQ(samples_answer(activity_read_lap_telemetry, {{"sessionId", "abc"}, {"lap", 3}}), lap3);
    // A bare 16-byte header with version 7: it is refused on the header, and the message prints
    // the magic as decimal numbers, 'O' as 79.
    write_bytes(folder("abc") / "lap_004.bin", {'O', 'B', 'T', 'M', 7, 1, 60, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(failed_call(activity_read_lap_telemetry, {{"sessionId", "abc"}, {"lap", 4}}),
              "Invalid data: Invalid telemetry file: magic=[79, 66, 84, 77], version=7");
}

TEST_F(ReaderCommandsTest, SectionIsInclusiveAndNeverWrapsOrKeepsNan) {
    std::vector<TelemetrySample> lap;
    // Session time is the index in the list. The value 0.5 stands on both sides of the NaN, which
    // must not end the search.
    for (float pct : {0.05f, 0.1f, 0.25f, 0.5f, std::numeric_limits<float>::quiet_NaN(), 0.5f, 0.9f, 0.95f})
        lap.push_back(sample(2, static_cast<float>(lap.size()), pct));
    write_lap_file("lap_002.bin", lap);
    auto pcts = [](const std::vector<TelemetrySample>& samples) {
        std::vector<float> out;
        for (const auto& s : samples)
            out.push_back(s.track_pct);
        return out;
    };
    struct Case {
        float start, end;
        std::vector<float> kept;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Both bounds count, so 0.5..0.5 keeps the two equal samples. A start above the end gives
    // nothing instead of running over the line into the next lap. Comparisons with NaN are false:
    // the NaN sample is missing even from -1..2, and a NaN bound keeps nothing.
    for (const auto& c :
         {Case{0.1f, 0.5f, {0.1f, 0.25f, 0.5f, 0.5f}}, Case{0.5f, 0.5f, {0.5f, 0.5f}}, Case{0.9f, 0.1f, {}},
          Case{-1.0f, 2.0f, {0.05f, 0.1f, 0.25f, 0.5f, 0.5f, 0.9f, 0.95f}}, Case{nan, 1.0f, {}}})
        EXPECT_EQ(pcts(section(c.start, c.end)), c.kept) << c.start << ".." << c.end;
}

// Every lap, incomplete and recovered file counts; the active file, the
// extended file and other names do not. Ties keep listing order, then file order.
TEST_F(ReaderCommandsTest, TimeRangeGathersEverySampleFileSorted) {
    EXPECT_EQ(time_range(0, 1000), std::vector<TelemetrySample>());
    EXPECT_FALSE(std::filesystem::exists(folder("abc")));

    // Neither file is in time order, and 20.0 occurs once in each, which makes the tie tested
    // below.
    auto a = std::vector{sample(1, 10.0f, 0.1f), sample(1, 30.0f, 0.2f), sample(1, 20.0f, 0.3f)};
    auto b = std::vector{sample(2, 20.0f, 0.4f), sample(2, 5.0f, 0.5f), sample(2, 40.0f, 0.6f)};
    write_lap_file("lap_001.bin", a);
    write_lap_file("incomplete_lap2_1781553472.bin", b);
    // The next three hold a readable sample at 20.0, inside the range asked for below, so picking
    // one up by mistake would put a lap 9 sample in the answer.
    write_lap_file("X.BIN", {sample(9, 20.0f)});
    write_lap_file(".bin", {sample(9, 20.0f)});
    write_lap_file(".lap_003.bin.Ab12Cd", {sample(9, 20.0f)});
    // A byte-for-byte copy of lap 1: only its name keeps it out. Counted, it would make nine
    // samples instead of six.
    write_bytes(folder("abc") / "extended.bin", file_bytes(folder("abc") / "lap_001.bin"));
    write_bytes(active_file_path(root(), "abc"), {5, 0, 0, 0, 1, 2, 3, 4, 5});
    std::filesystem::create_directories(folder("abc") / "sub.bin");

    // The listing decides which of the two 20.0 samples comes first.
    bool lap_file_first = false;
    // `directory_iterator` promises no order, so the test lists the same folder and stops at the
    // first of the two files that count.
    for (const auto& entry : std::filesystem::directory_iterator(folder("abc"))) {
        auto name = entry.path().filename().string();
        if (name == "lap_001.bin" || name.starts_with("incomplete")) {
            lap_file_first = name == "lap_001.bin";
            break;
        }
    }
    auto tie = lap_file_first ? std::vector{a[2], b[0]} : std::vector{b[0], a[2]};
    // Both ends are inclusive: 10.0 and 30.0 stay, while 5.0 and 40.0 fall out.
    EXPECT_EQ(time_range(10.0, 30.0), (std::vector{a[0], tie[0], tie[1], a[1]}));
    EXPECT_EQ(time_range(0, 100).size(), 6u);
    EXPECT_EQ(time_range(30.0, 10.0), std::vector<TelemetrySample>());
}

TEST_F(ReaderCommandsTest, LiveReaderAnswersTheNewestOldestFirst) {
    init("abc");
    auto samples = lap_samples(1, 10, 1.0f);
    push("abc", samples);
    // The limit counts back from the newest sample: 3 of ten gives the last three in pushed order.
    // A limit of zero or an unknown session gives an empty list, not an error.
    EXPECT_EQ(live("abc", 3), std::vector(samples.end() - 3, samples.end()));
    EXPECT_EQ(live("abc", 100), samples);
    EXPECT_EQ(live("abc", 0), std::vector<TelemetrySample>());
    EXPECT_EQ(live("unknown", 5), std::vector<TelemetrySample>());
}

TEST_F(ReaderCommandsTest, FileRowsPutWholeSessionFilesFirst) {
    ASSERT_TRUE(upsert_session(store().database, ActivitySource::Kerbwise, session("abc")));
    // Inserted as lap 2, no lap, lap 1, so insertion order cannot pass for the expected order.
    for (auto [id, lap] :
         {std::pair<const char*, std::optional<std::int32_t>>{"f2", 2}, {"f0", std::nullopt}, {"f1", 1}})
        ASSERT_TRUE(db::upsert_telemetry_file(store().database, telemetry_file(id, "abc", lap)));
    auto answer = ok_call(activity_get_session_telemetry_files, {{"sessionId", "abc"}});
    auto rows = base::json::from_text<std::vector<TelemetryFileRecord>>(answer).value();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].id, "f0");
    EXPECT_EQ(rows[1].id, "f1");
    EXPECT_EQ(rows[2].id, "f2");
    EXPECT_EQ(ok_call(activity_get_session_telemetry_files, {{"sessionId", "none"}}), "[]");
}

// A refused id is refused before the telemetry folder is located, so nothing is created.
TEST_F(ReaderCommandsTest, RefusedSessionIdCreatesNothing) {
    for (const char* id : {"..", "a/b", "a\\b", ""}) {
        SCOPED_TRACE(id);
        // Only the start is compared, because the rest of the message quotes the id.
        EXPECT_TRUE(failed_call(activity_read_lap_telemetry, {{"sessionId", id}, {"lap", 1}})
                        .starts_with("Invalid data: Session id "));
        EXPECT_TRUE(failed_call(activity_read_telemetry_at_position,
                                {{"sessionId", id}, {"lap", 1}, {"startPct", 0}, {"endPct", 1}})
                        .starts_with("Invalid data: Session id "));
        EXPECT_TRUE(failed_call(activity_read_telemetry_time_range,
                                {{"sessionId", id}, {"startTime", 0}, {"endTime", 1}})
                        .starts_with("Invalid data: Session id "));
    }
    EXPECT_FALSE(std::filesystem::exists(root()));
}

} // namespace
} // namespace activity_store::testing
