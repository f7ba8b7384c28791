// Flushing a completed lap: its file, its row, what stays in the buffer, and
// that no sample is lost when a lap is flushed twice or a write fails.

#include "activity_store/telemetry/telemetry_file.hpp"
#include "activity_store/telemetry/telemetry_paths.hpp"
#include "base/sqlite/connection.hpp"
#include "telemetry_fixture.hpp"

#include <cctype>

namespace activity_store::testing {
namespace {

using base::log::Level;
using namespace telemetry;

// Whether the text has the pattern's shape, '#' standing for any digit.
bool has_shape(std::string_view text, std::string_view pattern) {
    return text.size() == pattern.size() && std::ranges::equal(text, pattern, [](char t, char p) {
               return p == '#' ? std::isdigit(static_cast<unsigned char>(t)) != 0 : t == p;
           });
}

// RFC 3339 in UTC with a numeric offset, the fraction of the second optional.
bool is_rfc3339_utc(std::string_view text) {
    if (text.size() < 25 || !has_shape(text.substr(0, 19), "####-##-##T##:##:##") ||
        !text.ends_with("+00:00"))
        return false;
    auto fraction = text.substr(19, text.size() - 25);
    return fraction.empty() ||
           (fraction.size() > 1 && fraction[0] == '.' &&
            std::ranges::all_of(fraction.substr(1), [](char c) { return std::isdigit(c) != 0; }));
}

class LapFlushTest : public RecordingSessionTest {
  protected:
    std::vector<TelemetrySample> lap_file(std::int32_t lap) {
        return read_telemetry_file(lap_file_path(root(), "abc", lap)).value();
    }

    static std::vector<TelemetrySample> interleaved(const std::vector<TelemetrySample>& a,
                                                    const std::vector<TelemetrySample>& b) {
        std::vector<TelemetrySample> out;
        for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
            if (i < a.size())
                out.push_back(a[i]);
            if (i < b.size())
                out.push_back(b[i]);
        }
        return out;
    }
};

TEST_F(LapFlushTest, LapGoesToItsFileAndRowOthersStayInOrder) {
    auto lap5 = lap_samples(5, 30, 123.4f);
    auto lap6 = lap_samples(6, 20, 200.0f);
    push("abc", interleaved(lap5, lap6));

    base::log::Capture capture;
    auto record = flush_lap("abc", 5);
    ASSERT_TRUE(record);
    auto size = std::filesystem::file_size(lap_file_path(root(), "abc", 5));
    EXPECT_EQ(record->id, "tf_abc_5");
    EXPECT_EQ(record->session_id, "abc");
    EXPECT_EQ(record->lap, 5);
    EXPECT_EQ(record->file_path, "abc/lap_005.bin");
    EXPECT_EQ(record->file_size, static_cast<std::int64_t>(size));
    EXPECT_EQ(record->sample_count, 30);
    EXPECT_EQ(record->start_time, 123.4000015258789);
    EXPECT_EQ(record->end_time, static_cast<double>(lap5.back().session_time));
    EXPECT_EQ(record->start_frame, lap5.front().replay_frame);
    EXPECT_EQ(record->end_frame, lap5.back().replay_frame);
    EXPECT_EQ(record->source, ActivitySource::Kerbwise);
    EXPECT_TRUE(is_rfc3339_utc(record->created_at)) << record->created_at;
    EXPECT_EQ(capture.messages("activity_store::telemetry_file", Level::Info),
              std::vector<std::string>{fmt::format("Flushed lap 5 to file: 30 samples, {} bytes", size)});

    EXPECT_EQ(lap_file(5), lap5);
    EXPECT_EQ(buffered("abc"), lap6);
    auto stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].file_path, "abc/lap_005.bin");
    EXPECT_EQ(stored[0].sample_count, 30);
    EXPECT_TRUE(has_shape(stored[0].created_at, "####-##-## ##:##:##")) << stored[0].created_at;
}

TEST_F(LapFlushTest, LapsWithoutSamplesAnswerNull) {
    push("abc", lap_samples(1, 5, 1.0f));
    for (std::int32_t lap : {2, -1, 70000, 65536 + 1})
        EXPECT_EQ(flush_lap("abc", lap), std::nullopt) << lap;
    EXPECT_EQ(flush_lap("never-started", 1), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(folder("abc")));
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(buffered("abc").size(), 5u);
    EXPECT_TRUE(failed_call(activity_flush_lap_telemetry, {{"sessionId", "a/b"}, {"lap", 1}})
                    .starts_with("Invalid data: Session id "));
}

TEST_F(LapFlushTest, LapNumberFormsTheNames) {
    push("abc", lap_samples(1000, 3, 1.0f));
    auto record = flush_lap("abc", 1000);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->id, "tf_abc_1000");
    EXPECT_EQ(record->file_path, "abc/lap_1000.bin");
    EXPECT_TRUE(std::filesystem::exists(folder("abc") / "lap_1000.bin"));
}

// Late samples of a lap add to its file: nothing flushed before is lost.
TEST_F(LapFlushTest, SecondFlushOfALapAddsToItsFile) {
    auto early = lap_samples(5, 10, 50.0f);
    auto late = lap_samples(5, 4, 60.0f);
    push("abc", early);
    auto first = flush_lap("abc", 5);
    push("abc", late);
    auto second = flush_lap("abc", 5);
    ASSERT_TRUE(first && second);

    auto all = early;
    all.insert(all.end(), late.begin(), late.end());
    EXPECT_EQ(lap_file(5), all);
    EXPECT_EQ(second->sample_count, 14);
    EXPECT_EQ(second->start_time, static_cast<double>(early.front().session_time));
    EXPECT_EQ(second->end_time, static_cast<double>(late.back().session_time));
    EXPECT_EQ(second->start_frame, early.front().replay_frame);
    EXPECT_EQ(second->end_frame, late.back().replay_frame);
    auto stored = rows();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].id, "tf_abc_5");
    EXPECT_EQ(stored[0].sample_count, 14);
    EXPECT_EQ(stored[0].file_size, second->file_size);
}

// After a lap flush the index counts only the remaining samples that had
// reached the active file, so the others are appended by the next flush.
TEST_F(LapFlushTest, IndexCountsOnlyRemainingSavedSamples) {
    push("abc", interleaved(lap_samples(1, 3, 1.0f), lap_samples(2, 3, 1.5f)));
    EXPECT_EQ(flush_active("abc"), 6u);
    push("abc", lap_samples(2, 2, 2.0f));
    push("abc", {sample(1, 2.5f)});

    ASSERT_TRUE(flush_lap("abc", 1));
    EXPECT_EQ(buffered("abc").size(), 5u);
    EXPECT_EQ(manager().flush_index("abc"), 3u);
    EXPECT_EQ(flush_active("abc"), 2u);
}

TEST_F(LapFlushTest, FailedWritesKeepTheSamplesInTheBuffer) {
    auto lap5 = lap_samples(5, 8, 50.0f);
    push("abc", lap5);
    std::filesystem::create_directories(folder("abc"));
    {
        FrozenFolder frozen(folder("abc"));
        if (!frozen.frozen())
            GTEST_SKIP() << "this file system cannot freeze a folder";
        EXPECT_TRUE(failed_call(activity_flush_lap_telemetry, {{"sessionId", "abc"}, {"lap", 5}})
                        .starts_with("IO error: "));
    }
    EXPECT_EQ(buffered("abc"), lap5);
    EXPECT_EQ(names_in(folder("abc")), std::vector<std::string>());

    // A lap file that does not read is not replaced by the new samples alone.
    write_bytes(lap_file_path(root(), "abc", 5), {'J', 'U', 'N', 'K', 9});
    EXPECT_EQ(failed_call(activity_flush_lap_telemetry, {{"sessionId", "abc"}, {"lap", 5}}),
              "IO error: unexpected end of file");
    EXPECT_EQ(buffered("abc"), lap5);

    std::filesystem::remove(lap_file_path(root(), "abc", 5));
    EXPECT_TRUE(flush_lap("abc", 5));
    EXPECT_EQ(lap_file(5), lap5);
}

// A lap file whose row the database took no writes for (another connection
// holds its write lock past the busy timeout) gets its row with the next row
// written, once; a flush made again of that lap writes it too.
TEST_F(LapFlushTest, ARowTheDatabaseTookNoWritesForIsWrittenOnceItDoes) {
    push("abc", lap_samples(4, 6, 40.0f));
    push("abc", lap_samples(5, 6, 50.0f));
    {
        auto holder = base::sqlite::Connection::open(m_home / "Orbel" / "activities.db", 0);
        ASSERT_TRUE(holder && holder->execute_batch("BEGIN IMMEDIATE"));
        base::log::Capture capture;
        EXPECT_EQ(failed_call(activity_flush_lap_telemetry, {{"sessionId", "abc"}, {"lap", 4}}),
                  "Database error: database is locked");
        EXPECT_EQ(capture.messages("activity_store::telemetry_file", Level::Warn),
                  std::vector<std::string>{"Keeping 1 telemetry file rows until the database takes writes "
                                           "again: Database error: database is locked"});
    }
    EXPECT_EQ(lap_file(4), lap_samples(4, 6, 40.0f));
    EXPECT_EQ(rows(), std::vector<TelemetryFileRecord>());

    ASSERT_TRUE(flush_lap("abc", 5));
    EXPECT_EQ(flush_lap("abc", 4), std::nullopt);
    std::vector<std::pair<std::string, std::int32_t>> recorded;
    for (const auto& row : rows())
        recorded.emplace_back(row.id, row.sample_count);
    std::ranges::sort(recorded);
    EXPECT_EQ(recorded,
              (std::vector<std::pair<std::string, std::int32_t>>{{"tf_abc_4", 6}, {"tf_abc_5", 6}}));
}

// Without a sessions row the file is kept and the answer is the database's refusal.
TEST_F(LapFlushTest, SessionWithoutRowKeepsTheFile) {
    init("no-row");
    push("no-row", lap_samples(2, 4, 1.0f));
    EXPECT_EQ(failed_call(activity_flush_lap_telemetry, {{"sessionId", "no-row"}, {"lap", 2}}),
              "Database error: FOREIGN KEY constraint failed");
    EXPECT_EQ(read_telemetry_file(lap_file_path(root(), "no-row", 2)).value(), lap_samples(2, 4, 1.0f));
    EXPECT_EQ(buffered("no-row"), std::vector<TelemetrySample>());
}

} // namespace
} // namespace activity_store::testing
