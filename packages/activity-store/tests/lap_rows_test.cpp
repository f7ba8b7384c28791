// Laps in `lap_times`: the store-or-replace per session and lap number, the
// listing rule, and the lap statistics.

#include "activity_store/db/lap_rows.hpp"
#include "activity_store/db/session_rows.hpp"
#include "db_fixture.hpp"

#include <cmath>

namespace {

using namespace activity_store;
using activity_store::testing::lap;
using activity_store::testing::ok;
using activity_store::testing::session;
using activity_store::testing::StoreTest;

// Exercises the lap functions against a real database: laps go in through upsert_lap and come back
// through get_laps or get_lap_stats. Session "s1" has to be stored before each test, because the
// foreign key refuses a lap whose session is unknown. Raw SQL goes around upsert_lap, both to
// plant column values its typed record could not hold and to empty the table between statistics
// cases.
class LapRows : public StoreTest {
  protected:
    void SetUp() override {
        StoreTest::SetUp();
        ASSERT_TRUE(db::upsert_session(db(), session("s1")));
    }

    std::string numbers() const {
        std::string out;
        for (const auto& l : ok(db::get_laps(db(), "s1")))
            out += std::to_string(l.lap_number);
        return out;
    }
};

TEST_F(LapRows, SameLapNumberReplacesAllButIdAndStartFrame) {
    auto first = lap("first", "s1", 5);
    first.lap_time = 91.2;
    first.sector2 = 30.1;
    first.replay_frame_start = 100;
    first.metadata = R"({"sectors":[30.5,30.1,30.6]})";
    auto second = lap("second", "s1", 5);
    second.lap_time = 90.8;
    second.replay_frame_start = 200;
    second.is_out_lap = true;
    second.incident_count = 2;
    ASSERT_TRUE(db::upsert_lap(db(), first));
    ASSERT_TRUE(db::upsert_lap(db(), second));

    // The conflict on session and lap number overwrites even the columns the second lap left at
    // the fixture's defaults, so the first lap's sector2 and metadata do not survive. Only the id
    // and the start frame stay, here "first" and 100.
    auto expected = second;
    expected.id = "first";
    expected.replay_frame_start = 100;
    EXPECT_EQ(*db::get_laps(db(), "s1"), std::vector<LapTime>{expected});

    // Only a clash on session and lap number turns into a replacement. The id "first" already
    // belongs to lap 5, so using it for lap 6 fails on the primary key.
    EXPECT_EQ(db::upsert_lap(db(), lap("first", "s1", 6)).error().to_string(),
              "Database error: UNIQUE constraint failed: lap_times.id");
    EXPECT_EQ(db::upsert_lap(db(), lap("x", "ghost", 1)).error().to_string(),
              "Database error: FOREIGN KEY constraint failed");
    EXPECT_EQ(numbers(), "5");
}

TEST_F(LapRows, ListedByLapNumberLeavingOutUnreadableRows) {
    for (std::int32_t number : {3, 1, 2})
        ASSERT_TRUE(db::upsert_lap(db(), lap("l" + std::to_string(number), "s1", number)));
    // Flags read as true for anything but zero, so 2 and -1 both count. The lap number 3.5 is no
    // integer, 3000000000 is above the 32-bit maximum of 2147483647, and a blob is no text; each
    // of these drops its whole row.
    raw(db(),
        "UPDATE lap_times SET is_valid = 2, pitted = -1, is_out_lap = 0 WHERE lap_number = 1;"
        "INSERT INTO lap_times (id, session_id, lap_number) VALUES ('real_number', 's1', 3.5);"
        "INSERT INTO lap_times (id, session_id, lap_number, position) VALUES ('wide', 's1', 7, 3000000000);"
        "INSERT INTO lap_times (id, session_id, lap_number, tire_compound) VALUES ('blob', 's1', 8, x'00');"
        "INSERT INTO lap_times (id, session_id, lap_number, lap_time) VALUES ('whole', 's1', 9, 95);");
    // Laps went in as 3, 1, 2, so the sorted digits come from the listing itself.
    EXPECT_EQ(numbers(), "1239");
    auto laps = *db::get_laps(db(), "s1");
    EXPECT_TRUE(laps[0].is_valid);
    EXPECT_TRUE(laps[0].pitted);
    EXPECT_FALSE(laps[0].is_out_lap);
    EXPECT_EQ(laps[3].lap_time, 95.0);
    EXPECT_TRUE(db::get_laps(db(), "nobody")->empty());
}

TEST_F(LapRows, Statistics) {
    struct LapRow {
        std::int32_t number;
        bool valid;
        std::optional<double> time;
        std::optional<double> s1, s2, s3;
    };
    struct Case {
        std::string name;
        std::vector<LapRow> laps;
        // Filled by position: session, total and valid laps, best time and its lap number,
        // average, three best sectors, theoretical best, consistency.
        LapStats expected;
    };
    const std::optional<double> none;
    // Consistency is the population deviation: 90, 91 and 92 average 91, the squares 1, 0 and 1
    // sum to 2, and the root of 2/3 remains. In the last case lap 1 has no time, yet its sectors
    // still give the theoretical best of 90.
    const std::vector<Case> cases = {
        {"no laps", {}, {"s1", 0, 0, none, std::nullopt, none, none, none, none, none, none}},
        {"one valid lap",
         {{1, true, 90.5, 30.0, 30.0, 30.5}},
         {"s1", 1, 1, 90.5, 1, 90.5, 30.0, 30.0, 30.5, 90.5, none}},
        {"three valid laps, a faster invalid one, no second sectors",
         {{1, true, 90.0, 29.0, none, 31.0},
          {2, true, 91.0, none, none, none},
          {3, true, 92.0, 30.0, none, 30.0},
          {4, false, 80.0, 20.0, 20.0, 20.0}},
         {"s1", 4, 3, 90.0, 1, 91.0, 29.0, none, 30.0, none, std::sqrt(2.0 / 3.0)}},
        {"three valid laps, one with a time",
         {{1, true, none, 30.0, 30.0, 30.0},
          {2, true, 95.0, none, none, none},
          {3, true, none, none, none, none}},
         {"s1", 3, 3, 95.0, 2, 95.0, 30.0, 30.0, 30.0, 90.0, 0.0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one session, so laps left from the previous case would enter the next
        // figures.
        raw(db(), "DELETE FROM lap_times");
        for (const auto& row : c.laps) {
            auto l = lap("l" + std::to_string(row.number), "s1", row.number);
            l.is_valid = row.valid;
            l.lap_time = row.time;
            l.sector1 = row.s1;
            l.sector2 = row.s2;
            l.sector3 = row.s3;
            ASSERT_TRUE(db::upsert_lap(db(), l));
        }
        auto stats = ok(db::get_lap_stats(db(), "s1"));
        // Presence is settled first, since reading an empty optional is undefined. The expected
        // value is then copied in, so the exact comparison below covers the remaining fields.
        ASSERT_EQ(stats.consistency.has_value(), c.expected.consistency.has_value());
        if (stats.consistency) {
            EXPECT_NEAR(*stats.consistency, *c.expected.consistency, 1e-12);
            stats.consistency = c.expected.consistency;
        }
        EXPECT_EQ(stats, c.expected);
    }
}

} // namespace
