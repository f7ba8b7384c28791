// The operations both programs share: what an application stores carries its
// own source, and the store's size as the statistics command reports it.

#include "activity_store/activity_store.hpp"
#include "activity_store/db/database_stats.hpp"
#include "activity_store/db/lap_rows.hpp"
#include "activity_store/db/telemetry_file_rows.hpp"
#include "activity_store/store.hpp"
#include "base/log.hpp"
#include "db_fixture.hpp"
#include "test_support/scoped_env.hpp"

namespace {

using namespace activity_store;
using activity_store::testing::activity;
using activity_store::testing::lap;
using activity_store::testing::ok;
using activity_store::testing::session;
using activity_store::testing::StoreTest;
using activity_store::testing::telemetry_file;

using Store = StoreTest;

TEST_F(Store, WritesCarryTheApplicationsOwnSource) {
    auto daemon_session = session("sess_1");
    // The session claims another source than the application writing it; the source passed to the
    // call has to win.
    daemon_session.source = ActivitySource::Import;
    ASSERT_TRUE(upsert_session(db(), ActivitySource::Skimla, daemon_session));
    // A later write by another application keeps the session's first source.
    ASSERT_TRUE(upsert_session(db(), ActivitySource::Kerbwise, daemon_session));
    EXPECT_EQ((*ok(get_session(db(), "sess_1"))).source, ActivitySource::Skimla);

    ASSERT_TRUE(insert_activity(db(), ActivitySource::Kerbwise, activity("plain", "sess_1", 30.0)));
    // Writing the same id twice leaves one record, as the single "merged" entry below shows.
    ASSERT_TRUE(upsert_activity(db(), ActivitySource::Kerbwise, activity("merged", "sess_1", 5.5)));
    ASSERT_TRUE(upsert_activity(db(), ActivitySource::Kerbwise, activity("merged", "sess_1", 5.5)));
    ASSERT_TRUE(
        insert_activities_batch(db(), ActivitySource::Brastow,
                                {activity("batch_1", "sess_1", 12.0), activity("batch_2", "sess_1", 40.0)}));

    std::string stored;
    for (const auto& record : ok(get_session_activities(db(), "sess_1")))
        stored += record.id + ":" + std::string(source_id(record.source)) + " ";
    // The list runs by ascending time, 12 before 30 before 40, not by insertion. Each activity has
    // the source of its own writer, whatever the session's source is.
    EXPECT_EQ(stored, "merged:kerbwise batch_1:brastow plain:kerbwise batch_2:brastow ");
    // An unknown session has an empty list and is no error.
    EXPECT_TRUE(ok(get_session_activities(db(), "nobody")).empty());
}

TEST_F(Store, ListsTheNewestSessions) {
    for (auto [id, started_at] :
         {std::pair{"old", "2026-01-01"}, {"new", "2026-03-01"}, {"mid", "2026-02-01"}})
        ASSERT_TRUE(upsert_session(db(), ActivitySource::Skimla, session(id, started_at)));
    // A limit of 1 must pick "new", which was neither the first nor the last one inserted; -1
    // lifts the limit.
    auto newest = ok(list_sessions(db(), 1));
    ASSERT_EQ(newest.size(), 1u);
    EXPECT_EQ(newest[0].id, "new");
    EXPECT_EQ(ok(list_sessions(db(), -1)).size(), 3u);
}

TEST_F(Store, DatabaseStatsCountTheTablesAndMeasureTheMainFile) {
    EXPECT_EQ(ok(db::get_db_stats(db())).session_count, 0);
    ASSERT_TRUE(upsert_session(db(), ActivitySource::Skimla, session("s1")));
    ASSERT_TRUE(
        insert_activities_batch(db(), ActivitySource::Skimla, {activity("a1", "s1"), activity("a2", "s1")}));
    ASSERT_TRUE(db::upsert_lap(db(), lap("l1", "s1", 1)));
    ASSERT_TRUE(db::upsert_telemetry_file(db(), telemetry_file("t1", "s1", 1)));
    // Makes a1 far older than the 30 days kept by the cleanup below, while a2 keeps its fresh
    // creation time.
    raw(db(), "UPDATE activities SET created_at = '2000-01-01 00:00:00' WHERE id = 'a1'");

    auto stats = ok(db::get_db_stats(db()));
    // One session, two activities, one lap and one telemetry file, then the size, which must equal
    // that of the main database file on disk.
    EXPECT_EQ(stats, (DbStats{1, 2, 1, 1, static_cast<std::int64_t>(std::filesystem::file_size(db_path()))}));
    EXPECT_GT(stats.db_size_bytes, 0);
    // The cleanup answers with the number of activities it removed, here only a1.
    ASSERT_EQ(ok(db::cleanup_activities(db(), 30)), 1);
    auto after = ok(db::get_db_stats(db()));
    EXPECT_EQ(after.activity_count, 1);
    // One session, one lap and one telemetry file remain: the cleanup goes by the activities' age
    // and leaves the other tables alone.
    EXPECT_EQ(after.session_count + after.lap_count + after.telemetry_count, 3);
}

} // namespace

using OpenedStore = activity_store::testing::DataHomeTest;

TEST_F(OpenedStore, OpensAtTheDefaultPlaceWithAnEmptyTelemetrySlot) {
    base::log::Capture capture;
    auto store = ActivityStore::open(ActivitySource::Kerbwise);
    ASSERT_TRUE(store) << store.error().to_string();
    EXPECT_EQ(store->source, ActivitySource::Kerbwise);
    // The slot exists as soon as the store is open; what is absent is the manager in it.
    EXPECT_EQ(store->telemetry->manager, nullptr);
    EXPECT_EQ(capture.messages("activity_store::store", base::log::Level::Info),
              std::vector<std::string>{"Activity store initialized for Kerbwise"});

    // Copies share the connection and the slot.
    ActivityStore copy = *store;
    // Both point to the same slot, so a manager put in through one copy is seen through the other.
    EXPECT_EQ(copy.telemetry, store->telemetry);
    ASSERT_TRUE(upsert_session(copy.database, copy.source, session("sess_shared")));
    EXPECT_TRUE(*get_session(store->database, "sess_shared"));
}

TEST_F(OpenedStore, WithoutADataFolderNothingIsLogged) {
    base::log::Capture capture;
    // The lambda limits the changed environment to the open call: both variables are back before
    // the checks run. HOME has to go too, because it is the usual fallback for the data folder.
    auto store = [] {
        test_support::ScopedEnv no_data_home("XDG_DATA_HOME", nullptr);
        test_support::ScopedEnv no_home("HOME", nullptr);
        return ActivityStore::open(ActivitySource::Skimla);
    }();
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().to_string(), "Invalid data: Could not find data directory");
    // The "initialized" line belongs to a store that did open, so a failed open must not log it.
    EXPECT_TRUE(capture.messages("activity_store::store", base::log::Level::Info).empty());
}
