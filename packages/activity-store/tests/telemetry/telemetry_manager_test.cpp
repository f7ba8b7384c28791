// The session buffers: shedding and the flush index, starting a session
// again, the slot filled only by a successful start, and deleting a
// session's folder.

#include "activity_store/telemetry/active_file.hpp"
#include "activity_store/telemetry/telemetry_paths.hpp"
#include "telemetry_fixture.hpp"
#include "test_support/scoped_env.hpp"

namespace activity_store::testing {
namespace {

using base::log::Level;
using namespace telemetry;

// The fixture opens a store but starts no recording, so the manager slot is still empty when a
// test begins. A test must get init() to succeed before it uses manager() or buffered(), because
// both dereference that slot.
class TelemetryManagerTest : public TelemetryTest {};

TEST_F(TelemetryManagerTest, FullBufferShedsItsOldestTenth) {
    init("abc");
    // These pushes go straight to the manager, not through the JSON command. 18000 samples still
    // fit; shedding starts with the next one.
    for (std::uint32_t i = 0; i < 18000; ++i)
        manager().push_sample("abc", sample(1, static_cast<float>(i)));
    EXPECT_EQ(buffered("abc").size(), 18000u);
    manager().push_sample("abc", sample(1, 18000.0f));
    auto samples = buffered("abc");
    // Room is made before the new sample is added: 18000 - 1800 = 16200 kept, plus the new one
    // gives 16201. The times count up from 0, so the oldest sample left is number 1800.
    ASSERT_EQ(samples.size(), 16201u);
    EXPECT_EQ(samples.front().session_time, 1800.0f);
    EXPECT_EQ(samples.back().session_time, 18000.0f);
}

// Shedding lowers the flush index by as many samples, not below 0, so the
// next active flush writes exactly the samples that arrived since.
TEST_F(TelemetryManagerTest, SheddingMovesTheFlushIndex) {
    struct Case {
        std::size_t pushed_before_flush;
        std::size_t index_after_shedding;
        std::uint64_t next_flush;
    };
    // With 18000 samples flushed, the index falls by 1800 to 16200 and only the new sample is left
    // to write. With 1000 flushed, 1000 - 1800 stops at 0, so the next flush writes the whole
    // buffer of 16201.
    for (auto c : {Case{18000, 16200, 1}, Case{1000, 0, 16201}}) {
        SCOPED_TRACE(c.pushed_before_flush);
        init("abc");
        for (std::size_t i = 0; i < 18000; ++i) {
            manager().push_sample("abc", sample(1, static_cast<float>(i)));
            // The flush happens in the middle of filling, once exactly this many samples are
            // buffered, so its answer equals the index it leaves behind.
            if (i + 1 == c.pushed_before_flush) {
                EXPECT_EQ(flush_active("abc"), c.pushed_before_flush);
            }
        }
        manager().push_sample("abc", sample(1, 18000.0f));
        EXPECT_EQ(manager().flush_index("abc"), c.index_after_shedding);
        EXPECT_EQ(flush_active("abc"), c.next_flush);
        // Both cases use session "abc". Without this removal the init() of the second case would
        // find the first case's active file and recover it.
        std::filesystem::remove(active_file_path(root(), "abc"));
    }
}

TEST_F(TelemetryManagerTest, PushWithoutBufferChangesNothing) {
    init("a");
    EXPECT_EQ(ok_call(activity_push_telemetry, {{"sessionId", "b"}, {"sample", json_of(sample(1, 1))}}),
              "null");
    // The manager is asked directly because buffered() turns a missing buffer into an empty list,
    // which would hide whether the push had created one for "b".
    EXPECT_EQ(manager().buffered_samples("b"), std::nullopt);
    EXPECT_EQ(buffered("a"), std::vector<TelemetrySample>());
}

// A second start forgets the buffer and turns what reached the active file
// into recovered files, as after a crash.
TEST_F(TelemetryManagerTest, StartingAgainRecoversAndResets) {
    start_session("abc");
    init("abc");
    push("abc", lap_samples(4, 30, 10.0f));
    EXPECT_EQ(flush_active("abc"), 30u);
    // These five samples stay in memory only. The second start drops them, which is why the
    // recovered file below holds just the first 30.
    push("abc", lap_samples(4, 5, 20.0f));

    // Capturing begins after the first start, so the exact message lists below cover the second
    // start alone.
    base::log::Capture capture;
    init("abc");
    EXPECT_EQ(buffered("abc"), std::vector<TelemetrySample>());
    EXPECT_EQ(manager().flush_index("abc"), 0u);
    auto names = names_in(folder("abc"));
    ASSERT_EQ(names.size(), 1u);
    // Only the prefix is compared, since more text follows the lap number in the name.
    EXPECT_TRUE(names[0].starts_with("recovered_lap4_")) << names[0];
    EXPECT_EQ(read_telemetry_file(folder("abc") / names[0]).value(), lap_samples(4, 30, 10.0f));
    EXPECT_EQ(capture.messages("activity_store::telemetry_file", Level::Debug),
              std::vector<std::string>{"Started telemetry buffer for session abc"});
    EXPECT_EQ(capture.messages("activity_store::store", Level::Info),
              std::vector<std::string>{"Telemetry recording initialized for session abc"});
}

TEST_F(TelemetryManagerTest, StartWithoutDataFolderLeavesTheSlotEmptyAndRetries) {
    {
        // The store was opened in SetUp, so taking both variables away now affects only the start
        // of telemetry. They return at the end of the block, and the later init() shows that the
        // failure was not remembered.
        test_support::ScopedEnv no_data_home("XDG_DATA_HOME", nullptr);
        test_support::ScopedEnv no_home("HOME", nullptr);
        EXPECT_EQ(failed_call(activity_init_telemetry, {{"sessionId", "abc"}}),
                  "Invalid data: Could not find data directory");
        EXPECT_EQ(store().telemetry->manager, nullptr);
    }
    init("abc");
    EXPECT_NE(store().telemetry->manager, nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(root()));
}

TEST_F(TelemetryManagerTest, RefusedSessionIdTouchesNothing) {
    for (const char* id : {"", "..", "a/b", "a\\b"}) {
        EXPECT_TRUE(failed_call(activity_init_telemetry, {{"sessionId", id}})
                        .starts_with("Invalid data: Session id "));
        // Deletion gets m_home, a folder that exists, so an id such as ".." would lead out of it
        // if it were joined to the path unchecked.
        EXPECT_FALSE(delete_session_telemetry(m_home, id));
    }
    EXPECT_EQ(store().telemetry->manager, nullptr);
    EXPECT_FALSE(std::filesystem::exists(root()));
}

TEST_F(TelemetryManagerTest, DeletingASessionRemovesItsFolder) {
    write_bytes(folder("abc") / "lap_001.bin", {1, 2, 3});
    base::log::Capture capture;
    EXPECT_TRUE(delete_session_telemetry(root(), "abc"));
    EXPECT_FALSE(std::filesystem::exists(folder("abc")));
    EXPECT_TRUE(capture.contains(Level::Info, "activity_store::telemetry_file",
                                 "Deleted telemetry files for session abc"));

    capture.clear();
    // Deleting a folder that is already gone counts as success but logs nothing, so callers need
    // not check for it first.
    EXPECT_TRUE(delete_session_telemetry(root(), "abc"));
    EXPECT_TRUE(capture.records().empty());
}

} // namespace
} // namespace activity_store::testing
