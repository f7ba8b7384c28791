/*
 * Pins how the store's error type presents itself, by building it from a database error, a JSON
 * error, a std::error_code and its own named constructors, then comparing the display text and,
 * for some, the kind and database code.
 */
#include "activity_store/error.hpp"

#include <gtest/gtest.h>

namespace {

using activity_store::ActivityStoreError;

TEST(ActivityStoreError, DisplayTexts) {
    struct Case {
        ActivityStoreError error;
        std::string text;
    };
    const std::vector<Case> cases = {
        {activity_store::DatabaseError{787, "FOREIGN KEY constraint failed"},
         "Database error: FOREIGN KEY constraint failed"},
        {base::json::JsonError{"missing field `id`", base::json::TextPosition{1, 2}},
         "Serialization error: missing field `id` at line 1 column 2"},
        {std::make_error_code(std::errc::no_such_file_or_directory), "IO error: No such file or directory"},
        {ActivityStoreError::activity_not_found(""), "Activity not found: "},
        {ActivityStoreError::session_not_found("s"), "Session not found: s"},
        {ActivityStoreError::not_initialized(), "Database not initialized"},
        {ActivityStoreError::invalid_data("Could not find data directory"),
         "Invalid data: Could not find data directory"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.error.to_string(), c.text);
    // The table is read by index from here on, so the database case must stay first and the error
    // code third.
    EXPECT_EQ(cases[0].error.database_code(), 787);
    EXPECT_EQ(cases[0].error.kind(), ActivityStoreError::Kind::Database);
    EXPECT_EQ(cases[2].error.kind(), ActivityStoreError::Kind::Io);
}

} // namespace
