// Retention: old session folders go by their own modification time, rows by
// their creation time, each on its own.

#include "activity_store/db/telemetry_file_rows.hpp"
#include "activity_store/telemetry/telemetry_retention.hpp"
#include "telemetry_fixture.hpp"

#include <limits>

namespace activity_store::testing {
namespace {

using base::log::Level;
using namespace telemetry;
using Time = std::filesystem::file_time_type;
using std::chrono::hours;
using std::chrono::nanoseconds;

// Ages session folders and database rows by hand and checks what the cleanup removes.
// `remove_session_folders_before` is tested alone for what counts as a session folder and for
// failures, `retention_cutoff` for its arithmetic, and the command for both halves together, where
// a folder can go while a row of the same session stays.
class RetentionTest : public TelemetryTest {
  protected:
    std::filesystem::path aged_folder(std::string_view name, Time modified) {
        auto path = root() / name;
        write_bytes(path / "lap_001.bin", {1});
        // Set last: adding `lap_001.bin` renews the folder's modification time.
        std::filesystem::last_write_time(path, modified);
        return path;
    }
    std::string scalar(const std::string& sql) {
        auto statement = store().database.lock()->prepare(sql).value();
        EXPECT_TRUE(*statement.step());
        // Numbers come back as text, which is why counts are compared with "2" and "0".
        return std::string(statement.text(0));
    }
};

TEST_F(RetentionTest, FoldersOlderThanTheCutoffGo) {
    const Time cutoff = Time::clock::now() - hours(24 * 30);
    // The cutoff is strict: one nanosecond before it is old, exactly at it is not.
    aged_folder("old", cutoff - nanoseconds(1));
    aged_folder("at-cutoff", cutoff);
    aged_folder("new", cutoff + hours(1));
    write_bytes(root() / "plain-file", {1});
    // The file is old and the link points to something old, yet both stay: only real folders are
    // removed. Following the link would take away a folder outside the telemetry root.
    std::filesystem::last_write_time(root() / "plain-file", cutoff - hours(100));
    auto outside = m_home / "outside";
    std::filesystem::create_directories(outside);
    std::filesystem::last_write_time(outside, cutoff - hours(100));
    std::filesystem::create_directory_symlink(outside, root() / "link");

    base::log::Capture capture;
    EXPECT_EQ(remove_session_folders_before(root(), cutoff).value(), 1);
    EXPECT_EQ(names_in(root()), (std::vector<std::string>{"at-cutoff", "link", "new", "plain-file"}));
    EXPECT_TRUE(std::filesystem::exists(outside));
    EXPECT_EQ(capture.messages("activity_store::telemetry_file", Level::Info),
              std::vector<std::string>{"Cleaned up 1 old telemetry directories"});

    capture.clear();
    // A second run finds nothing and still logs its count; a root that does not exist counts as
    // zero, not as an error.
    EXPECT_EQ(remove_session_folders_before(root(), cutoff).value(), 0);
    EXPECT_TRUE(capture.contains(Level::Info, "activity_store::telemetry_file",
                                 "Cleaned up 0 old telemetry directories"));
    EXPECT_EQ(remove_session_folders_before(m_home / "missing", cutoff).value(), 0);
}

TEST_F(RetentionTest, FolderThatCannotBeRemovedIsLoggedAndSkipped) {
    const Time cutoff = Time::clock::now();
    auto stuck = aged_folder("stuck", cutoff - hours(1));
    aged_folder("gone", cutoff - hours(1));
    std::string warning;
    {
        // The inner scope limits the freeze to the cleanup; the warning is copied out to be
        // checked afterwards. `gone` must be removed and counted although `stuck` fails.
        FrozenFolder frozen(stuck);
        if (!frozen.frozen())
            GTEST_SKIP() << "this file system cannot freeze a folder";
        base::log::Capture capture;
        EXPECT_EQ(remove_session_folders_before(root(), cutoff).value(), 1);
        auto warnings = capture.messages("activity_store::telemetry_file", Level::Warn);
        ASSERT_EQ(warnings.size(), 1u);
        warning = warnings[0];
    }
    EXPECT_TRUE(warning.starts_with("Failed to delete old telemetry dir \"" + stuck.string() + "\": "))
        << warning;
    EXPECT_EQ(names_in(root()), std::vector<std::string>{"stuck"});
}

TEST_F(RetentionTest, CutoffNeverOverflows) {
    const Time now = Time::clock::now();
    EXPECT_EQ(retention_cutoff(0, now), now);
    EXPECT_EQ(retention_cutoff(30, now), now - hours(24 * 30));
    // The largest day count is over five million years, while 64-bit nanoseconds span about 292
    // years each way. The cutoff stops at the earliest time, so nothing is older than it.
    EXPECT_EQ(retention_cutoff(std::numeric_limits<std::int32_t>::max(), now), Time::min());
}

// The command: rows and folders aged each on their own; a negative number is refused.
TEST_F(RetentionTest, CommandRemovesOldFoldersAndOldRows) {
    start_session("abc");
    ASSERT_TRUE(db::upsert_telemetry_file(store().database, telemetry_file("old-row", "abc", 1)));
    ASSERT_TRUE(db::upsert_telemetry_file(store().database, telemetry_file("new-row", "abc", 2)));
    // Both rows belong to `abc`, but only this one is older than 30 days.
    raw(store().database,
        "UPDATE telemetry_files SET created_at = datetime('now', '-40 days') WHERE id = 'old-row'");
    aged_folder("abc", Time::clock::now() - hours(24 * 31));
    aged_folder("recent", Time::clock::now() - hours(24));

    EXPECT_EQ(failed_call(activity_cleanup_telemetry, {{"daysToKeep", -5}}),
              "Invalid data: daysToKeep must not be negative");
    EXPECT_EQ(names_in(root()), (std::vector<std::string>{"abc", "recent"}));
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM telemetry_files"), "2");

    EXPECT_EQ(ok_call(activity_cleanup_telemetry, {{"daysToKeep", 30}}), "1");
    EXPECT_EQ(names_in(root()), std::vector<std::string>{"recent"});
    // `new-row` survives although the folder of its session is gone.
    EXPECT_EQ(scalar("SELECT group_concat(id) FROM telemetry_files"), "new-row");

    // SQLite's `datetime` counts whole seconds, so a row of the current second need not be older
    // than a cutoff of zero days.
    raw(store().database, "UPDATE telemetry_files SET created_at = datetime('now', '-1 seconds')");
    EXPECT_EQ(ok_call(activity_cleanup_telemetry, {{"daysToKeep", 0}}), "1");
    EXPECT_EQ(names_in(root()), std::vector<std::string>());
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM telemetry_files"), "0");
}

} // namespace
} // namespace activity_store::testing
