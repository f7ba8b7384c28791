// The row mapper on a real SQLite file: the record's declared flag rule,
// the failures it reports through the record's rules, and a record bound
// and read back through its layout.

#include "base/sqlite/connection.hpp"
#include "base/sqlite/row_mapping.hpp"

#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace row_mapping_test {

// Turns a failure into a fixed text of reason, column index, column name and wanted type, such as
// "range 2 count i32". row_rules hands this function to the mapper, and its result becomes the
// error message the tests compare.
std::string describe(const base::sqlite::ColumnFailure& failure) {
    // Indexed by the numeric value of the reason, so the order here must match the order of the
    // enumerators.
    constexpr std::string_view reasons[] = {"storage", "range", "utf8"};
    return fmt::format("{} {} {} {}", reasons[static_cast<int>(failure.reason)], failure.column,
                       failure.row.column_name(failure.column), failure.wanted);
}

// One record stored under each flag rule.
template <base::sqlite::StoredFlag Rule>
struct Flagged {
    std::string id;
    bool flag = false;
    std::optional<std::int32_t> count;
};

// One template describes the record under both rules, so the two differ only in what row_rules
// returns.
template <base::sqlite::StoredFlag Rule>
constexpr auto record_description(std::type_identity<Flagged<Rule>>) {
    using F = Flagged<Rule>;
    using base::json::field;
    return base::json::record<F>("Flagged", field<&F::id>("id").column("id"),
                                 field<&F::flag>("flag").column("flag"),
                                 field<&F::count>("count").column("count"));
}

template <base::sqlite::StoredFlag Rule>
constexpr base::sqlite::RowRules row_rules(std::type_identity<Flagged<Rule>>) {
    return {Rule, &describe};
}

using NotZero = Flagged<base::sqlite::StoredFlag::TrueWhenNotZero>;
using OnlyOne = Flagged<base::sqlite::StoredFlag::TrueOnlyWhenOne>;

// Each test gets its own folder, database file and empty table, so no rows pass from one test to
// another.
class RowMapping : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string folder = (std::filesystem::temp_directory_path() / "row-mapping-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, which is why it is given the string's own writable
        // buffer.
        ASSERT_TRUE(mkdtemp(folder.data()));
        // Set only once the folder exists. If mkdtemp fails, the path stays empty and TearDown has
        // nothing to remove.
        m_folder = folder;
        auto connection = base::sqlite::Connection::open(m_folder / "rows.db", 1000);
        ASSERT_TRUE(connection) << connection.error().message;
        m_connection = std::move(*connection);
        // The columns have no declared type, so SQLite stores each value in the class it was
        // written in. With an INTEGER column, 1.0 would be converted to the integer 1 and could
        // not be tested as a wrong storage class.
        ASSERT_TRUE(m_connection.execute_batch("CREATE TABLE rows (id, flag, count)"));
    }
    void TearDown() override {
        // Replacing the connection lets go of the database before its folder is deleted.
        m_connection = {};
        std::filesystem::remove_all(m_folder);
    }

    // The row stored with these SQL values, read as T.
    template <class T>
    base::sqlite::Result<T> stored(const std::string& flag, const std::string& count = "NULL") {
        // Clearing the table first means the SELECT below can find only the row inserted by this
        // call.
        if (auto cleared = m_connection.execute_batch("DELETE FROM rows"); !cleared)
            return std::unexpected(cleared.error());
        // The values are pasted in as SQL expressions and not bound, so a caller can pass NULL, a
        // quoted text or a CAST.
        std::string insert = fmt::format("INSERT INTO rows VALUES ('r', {}, {})", flag, count);
        if (auto inserted = m_connection.execute_batch(insert.c_str()); !inserted)
            return std::unexpected(inserted.error());
        constexpr auto layout = base::sqlite::declared_row_layout<T>();
        // The column list comes from the same layout that read_row uses, which keeps the result
        // columns in the order it expects.
        auto statement = KW_TRY(m_connection.prepare(
            fmt::format("SELECT {} FROM rows", base::sqlite::column_list(layout.columns))));
        // The statement must be stepped onto the row before read_row can take values from it.
        EXPECT_TRUE(*statement.step());
        return base::sqlite::read_row(statement, layout);
    }

    std::filesystem::path m_folder;
    base::sqlite::Connection m_connection;
};

TEST_F(RowMapping, AStoredFlagReadsByTheRecordsRule) {
    struct Case {
        std::string stored;
        bool when_not_zero;
        bool only_when_one;
    };
    // Both rules agree on 0 and 1; the values 2 and -1 tell them apart.
    for (const Case& c : std::initializer_list<Case>{
             {"0", false, false}, {"1", true, true}, {"2", true, false}, {"-1", true, false}}) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(stored<NotZero>(c.stored)->flag, c.when_not_zero);
        EXPECT_EQ(stored<OnlyOne>(c.stored)->flag, c.only_when_one);
    }
}

TEST_F(RowMapping, AValueItsColumnDoesNotTakeFailsTheRowInTheRecordsWords) {
    struct Case {
        std::string flag;
        std::string count;
        std::string message;
    };
    // Columns count from zero, so flag is 1 and count is 2. NULL fails for flag, which is not
    // optional, and 1.0 fails although it is whole. 4294967296 is 2^32: cut to 32 bits it would be
    // 0 and pass for false, so the range is checked first. 2147483648 is one more than an int32
    // can hold.
    for (const Case& c : std::initializer_list<Case>{
             {"NULL", "NULL", "storage 1 flag INTEGER"},
             {"'yes'", "NULL", "storage 1 flag INTEGER"},
             {"1.0", "NULL", "storage 1 flag INTEGER"},
             {"4294967296", "NULL", "range 1 flag i32"},
             {"1", "2147483648", "range 2 count i32"},
             {"1", "CAST(X'FF' AS TEXT)", "storage 2 count INTEGER"},
         }) {
        SCOPED_TRACE(c.flag + " " + c.count);
        // Both rules must report the same failure, since a value is refused before the rule
        // decides what it means.
        for (auto read :
             {stored<NotZero>(c.flag, c.count).error(), stored<OnlyOne>(c.flag, c.count).error()}) {
            // Zero is SQLite's code for success: the statement itself worked, and only the mapping
            // refused the value.
            EXPECT_EQ(read.code, 0);
            EXPECT_EQ(read.message, c.message);
        }
    }
}

TEST_F(RowMapping, ARecordBoundByItsLayoutReadsBackAsItWas) {
    // The same layout builds the INSERT, binds the record and reads it back, so placeholders and
    // values stay in step.
    constexpr auto layout = base::sqlite::declared_row_layout<OnlyOne>();
    auto insert = m_connection.prepare(base::sqlite::insert_statement("rows", layout.columns));
    ASSERT_TRUE(insert);
    ASSERT_TRUE(base::sqlite::bind_row(*insert, layout, OnlyOne{"r", true, std::nullopt}));
    ASSERT_TRUE(insert->run());
    // Reads the raw columns without the mapper, to show what was stored: an absent count must be
    // an SQL NULL, and the flag must be exactly 1, because this record's rule reads other numbers
    // as false.
    auto stored_flag = m_connection.prepare("SELECT flag, count IS NULL FROM rows");
    ASSERT_TRUE(stored_flag && *stored_flag->step());
    EXPECT_EQ(stored_flag->integer(0), 1); // true is stored as 1
    EXPECT_EQ(stored_flag->integer(1), 1);
    // Written by hand, this list has to follow the order of the layout's columns.
    auto select = m_connection.prepare("SELECT id, flag, count FROM rows");
    ASSERT_TRUE(select && *select->step());
    auto read = base::sqlite::read_row(*select, layout);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(read->id, "r");
    EXPECT_TRUE(read->flag);
    EXPECT_FALSE(read->count);
}

} // namespace row_mapping_test
