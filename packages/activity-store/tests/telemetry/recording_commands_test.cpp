// The recording commands at their edges: no store, no manager yet, and
// arguments the bridge refuses before anything runs.

#include "telemetry_fixture.hpp"

namespace activity_store::testing {
namespace {

using namespace telemetry;

// Calls the command bodies directly with JSON arguments and pins the order in which they refuse:
// arguments first, then the missing store, then the missing manager. `no_store()` stands for a
// plugin without a store and `access()` for a working one; `call_telemetry_body` looks up each
// body's name in the command table, which is why the messages name the command. `sample_json` is a
// valid sample that the tests share.
class RecordingCommandsTest : public TelemetryTest {
  protected:
    nlohmann::json sample_json = json_of(sample(1, 1.0f));
};

TEST_F(RecordingCommandsTest, EveryCommandNeedsTheStore) {
    // Arguments are complete and valid for each command, since a bad one would be reported before
    // the missing store. The list is kept by hand: a new command must be added here to be covered.
    const std::pair<TelemetryCommandBody, nlohmann::json> calls[] = {
        {activity_init_telemetry, {{"sessionId", "abc"}}},
        {activity_push_telemetry, {{"sessionId", "abc"}, {"sample", sample_json}}},
        {activity_push_telemetry_batch, {{"sessionId", "abc"}, {"samples", nlohmann::json::array()}}},
        {activity_flush_active_telemetry, {{"sessionId", "abc"}}},
        {activity_flush_lap_telemetry, {{"sessionId", "abc"}, {"lap", 1}}},
        {activity_end_telemetry, {{"sessionId", "abc"}}},
        {activity_read_lap_telemetry, {{"sessionId", "abc"}, {"lap", 1}}},
        {activity_read_telemetry_at_position,
         {{"sessionId", "abc"}, {"lap", 1}, {"startPct", 0}, {"endPct", 1}}},
        {activity_read_telemetry_time_range, {{"sessionId", "abc"}, {"startTime", 0}, {"endTime", 1}}},
        {activity_get_live_telemetry, {{"sessionId", "abc"}, {"maxSamples", 10}}},
        {activity_get_session_telemetry_files, {{"sessionId", "abc"}}},
        {activity_cleanup_telemetry, {{"daysToKeep", 30}}},
    };
    for (const auto& [body, args] : calls) {
        SCOPED_TRACE(args.dump());
        EXPECT_EQ(activity_store::testing::call_telemetry_body(no_store(), body, args),
                  base::refuse("Activity store not initialized"));
    }
    EXPECT_FALSE(std::filesystem::exists(root()));
}

TEST_F(RecordingCommandsTest, WithoutManagerTheWritersFailAndTheRestAnswerEmpty) {
    const std::string not_initialized = "Invalid data: Telemetry manager not initialized";
    EXPECT_EQ(failed_call(activity_push_telemetry, {{"sessionId", "abc"}, {"sample", sample_json}}),
              not_initialized);
    // An empty batch is refused too: having nothing to push does not skip the manager check.
    EXPECT_EQ(failed_call(activity_push_telemetry_batch,
                          {{"sessionId", "abc"}, {"samples", nlohmann::json::array()}}),
              not_initialized);
    EXPECT_EQ(failed_call(activity_flush_active_telemetry, {{"sessionId", "abc"}}), not_initialized);
    EXPECT_EQ(failed_call(activity_flush_lap_telemetry, {{"sessionId", "abc"}, {"lap", 1}}), not_initialized);
    EXPECT_EQ(ok_call(activity_end_telemetry, {{"sessionId", "never-seen"}}), "[]");
    EXPECT_EQ(ok_call(activity_get_live_telemetry, {{"sessionId", "abc"}, {"maxSamples", 10}}), "[]");
    // None of the calls above created a manager on the side; this test never runs
    // `activity_init_telemetry`.
    EXPECT_EQ(store().telemetry->manager, nullptr);
}

// Arguments are read first: a bad sample is reported even without a store.
TEST_F(RecordingCommandsTest, ArgumentErrorsComeFirst) {
    auto loud = json_of(sample(1, 1.0f));
    // 300 does not fit a u8, which ends at 255, so it is put into the JSON rather than into a
    // sample.
    loud["throttle"] = 300;
    EXPECT_EQ(activity_store::testing::call_telemetry_body(no_store(), activity_push_telemetry,
                                                           {{"sessionId", "abc"}, {"sample", loud}}),
              base::refuse("invalid args `sample` for command `activity_push_telemetry`: "
                           "invalid value: integer `300`, expected u8"));
    EXPECT_EQ(activity_store::testing::call_telemetry_body(no_store(), activity_init_telemetry,
                                                           nlohmann::json::object()),
              base::refuse("invalid args `sessionId` for command `activity_init_telemetry`: "
                           "command activity_init_telemetry missing required key sessionId"));
    // 2147483648 is one more than a 32-bit signed lap can hold. It must be refused, not wrapped to
    // a negative lap.
    EXPECT_TRUE(activity_store::testing::call_telemetry_body(access(), activity_flush_lap_telemetry,
                                                             {{"sessionId", "abc"}, {"lap", 2147483648LL}})
                    .error()
                    .starts_with("invalid args `lap` for command `activity_flush_lap_telemetry`: "));
    // The limit is unsigned: -1 must not turn into a huge count.
    EXPECT_TRUE(activity_store::testing::call_telemetry_body(access(), activity_get_live_telemetry,
                                                             {{"sessionId", "abc"}, {"maxSamples", -1}})
                    .error()
                    .starts_with("invalid args `maxSamples` for command `activity_get_live_telemetry`: "));
}

// The batch is read whole before anything is pushed.
TEST_F(RecordingCommandsTest, BatchWithOneBadSampleFailsWhole) {
    init("abc");
    push("abc", {sample(1, 0.5f)});
    auto batch = json_of(lap_samples(1, 4, 1.0f));
    // The third of four samples is bad. Were samples pushed as they are read, the first two would
    // already be in the buffer next to the one from before.
    batch[2]["throttle"] = 300;
    EXPECT_TRUE(failed_call(activity_push_telemetry_batch, {{"sessionId", "abc"}, {"samples", batch}})
                    .starts_with("invalid args `samples` for command `activity_push_telemetry_batch`: "));
    EXPECT_EQ(buffered("abc"), std::vector<TelemetrySample>{sample(1, 0.5f)});

    // 255 is the largest u8, so the same batch now passes: one sample from before and four new
    // ones make five. A command without a result answers `null`.
    batch[2]["throttle"] = 255;
    EXPECT_EQ(ok_call(activity_push_telemetry_batch, {{"sessionId", "abc"}, {"samples", batch}}), "null");
    EXPECT_EQ(buffered("abc").size(), 5u);
}

} // namespace
} // namespace activity_store::testing
