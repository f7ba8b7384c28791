// The recorder's writes while the store refuses them, on a real store made
// to refuse every write: what is kept, what is given up first at the bound,
// and that the kept writes land once, in order, when it takes writes again.

#include "activity_store/store.hpp"
#include "base/log.hpp"
#include "daemon_fixture.hpp"
#include "kept_writes.hpp"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using activity_store::RaceActivityRecord;
using activity_store::RaceSession;
using activity_store::testing::ok;
using base::log::Level;
using telvane::WriteOutcome;

// Activities and a session are written through the queue while the database refuses them, then the
// refusal is lifted and the rows are read back from the database itself. The helpers build records
// that belong together: each activity refers to the one session by its id. One test walks through
// the whole life of the queue, so every step relies on what the earlier ones left in memory and in
// the captured log.
class KeptWritesTest : public telvane::testing::DaemonStateTest {
  protected:
    static RaceSession session() {
        RaceSession session;
        session.id = "s1";
        session.track_name = "Spa";
        session.session_type = "race";
        session.started_at = "2026-12-18T04:00:00+00:00";
        return session;
    }

    // The description repeats the id, and the type follows from the category: "lap" gives
    // lap_completed and anything else overtake, which is the pair the warnings print in brackets.
    static RaceActivityRecord activity(std::string id, std::string category, std::int32_t importance = 0) {
        RaceActivityRecord record;
        record.id = std::move(id);
        record.session_id = "s1";
        record.category = std::move(category);
        record.activity_type = record.category == "lap" ? "lap_completed" : "overtake";
        record.description = record.id;
        record.importance = importance;
        record.data = "{}";
        return record;
    }

    // Sorted, so the comparisons check which rows exist and not the order in which the store lists
    // them.
    std::vector<std::string> stored_ids() {
        std::vector<std::string> ids;
        for (const auto& record : ok(activity_store::get_session_activities(state().store.database, "s1")))
            ids.push_back(record.id);
        std::sort(ids.begin(), ids.end());
        return ids;
    }
};

TEST_F(KeptWritesTest, AtTheBoundOtherActivitiesGoBeforeLapsAndWhatIsKeptLandsOnce) {
    base::log::Capture capture("trace");
    std::vector<std::string> stored_sessions;
    // With a period of zero a retry may follow a failed one at once, so the test needs no
    // sleeping. The callback notes each session reported as stored.
    telvane::KeptWrites writes(state(), {.retry_period = 0ms, .max_kept_activities = 3},
                               [&](const RaceSession& row) { stored_sessions.push_back(row.id); });
    // SQLite holds this setting per connection, so it has to be made on the one the store writes
    // through.
    sql("PRAGMA query_only = ON"); // every write refused, as by a read-only file

    EXPECT_EQ(writes.write(session()), WriteOutcome::Kept);
    // A write, and the ids it pushes out of the queue.
    struct Step {
        RaceActivityRecord record;
        std::vector<std::string> given_up;
    };
    // lap1, pass1 and lap2 fill the three places. pass2 pushes out pass1, the only activity that
    // is not a lap; lap3 pushes out pass2 for the same reason. When lap4 comes only laps are left,
    // so the oldest, lap1, goes.
    const std::vector<Step> steps = {
        {activity("lap1", "lap"), {}},          {activity("pass1", "position"), {}},
        {activity("lap2", "lap"), {}},          {activity("pass2", "position"), {"pass1"}},
        {activity("pass2", "position", 2), {}}, // seen again: merged, not kept twice
        {activity("lap3", "lap"), {"pass2"}},   {activity("lap4", "lap"), {"lap1"}},
    };
    std::vector<std::string> given_up;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.record.id);
        // The outcome speaks of the new activity alone: it is kept even when another had to go for
        // it.
        EXPECT_EQ(writes.write(step.record), WriteOutcome::Kept);
        // Collected over the steps, because the capture returns all warnings since the start.
        given_up.insert(given_up.end(), step.given_up.begin(), step.given_up.end());
        auto warnings = capture.messages("telvane", Level::Warn);
        EXPECT_EQ(warnings.size(), 1 + given_up.size()); // the first says activities are not stored
    }
    // A retry that fails must lose nothing and must not report the session as stored.
    writes.retry();
    EXPECT_TRUE(writes.holds_writes()) << "still refused";
    EXPECT_TRUE(stored_sessions.empty());

    sql("PRAGMA query_only = OFF");
    writes.retry();
    EXPECT_FALSE(writes.holds_writes());
    EXPECT_EQ(stored_sessions, std::vector<std::string>{"s1"});
    // With the session these three make the 4 writes named in the log line; the session takes none
    // of the three places for activities.
    EXPECT_EQ(stored_ids(), (std::vector<std::string>{"lap2", "lap3", "lap4"}));
    EXPECT_TRUE(
        capture.contains(Level::Info, "telvane", "The store takes writes again: 4 kept writes stored"));
    // The full list also shows that the failed retry added no warning of its own.
    EXPECT_EQ(
        capture.messages("telvane", Level::Warn),
        (std::vector<std::string>{
            "Activities are not being stored: keeping them in memory until the store takes writes again",
            "Gave up kept activity pass1 (position - overtake): 3 activities are kept in memory already",
            "Gave up kept activity pass2 (position - overtake): 3 activities are kept in memory already",
            "Gave up kept activity lap1 (lap - lap_completed): 3 activities are kept in memory already",
        }));

    // Written once more, the same activity is merged into its row.
    EXPECT_EQ(writes.write(activity("lap4", "lap", 2)), WriteOutcome::Written);
    // The ids are unchanged, so the direct write added no second row for lap4.
    EXPECT_EQ(stored_ids(), (std::vector<std::string>{"lap2", "lap3", "lap4"}));
}

} // namespace
