#include "base/log.hpp"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

using base::log::Filter;
using base::log::Level;

TEST(LogFilter, DirectivesAndPrefixMatching) {
    struct Case {
        std::string filter;
        std::string target;
        Level threshold;
    };
    const std::vector<Case> cases = {
        {"info", "anything", Level::Info},
        {"info,telvane=debug", "telvane", Level::Debug},
        {"info,telvane=debug", "telvane::pipe", Level::Debug},
        {"info,telvane=debug", "telvane_x", Level::Info},
        {"info,telvane=debug", "activity_store::db", Level::Info},
        {"telvane=debug", "kerbwise_lib", Level::Off},
        {"activity_store=warn,activity_store::db=trace", "activity_store::db", Level::Trace},
        {"activity_store=warn,activity_store::db=trace", "activity_store::dbx", Level::Warn},
        {"activity_store", "activity_store::plugin", Level::Trace},
        {"WARN", "x", Level::Warn},
        {"off", "x", Level::Off},
        {"", "x", Level::Error},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter + " / " + c.target);
        auto filter = Filter::parse(c.filter);
        ASSERT_TRUE(filter);
        EXPECT_EQ(filter->threshold(c.target), c.threshold);
    }
}

TEST(LogFilter, UnparsableDirectives) {
    std::vector<std::string> skipped;
    EXPECT_FALSE(Filter::parse("info,telvane=loud", &skipped));
    Filter lossy = Filter::parse_lossy("debug,telvane=loud,x[span]=info", &skipped);
    EXPECT_EQ(lossy.threshold("telvane"), Level::Debug);
    EXPECT_EQ(lossy.directives().size(), 1u);
    EXPECT_EQ(skipped, (std::vector<std::string>{"telvane=loud", "telvane=loud", "x[span]=info"}));
}

TEST(LogFilter, EnvironmentDefaults) {
    struct Case {
        const char* value;
        base::log::FilterParsing parsing;
        std::string default_filter;
        std::string target;
        Level threshold;
    };
    using base::log::FilterParsing;
    const std::vector<Case> cases = {
        {nullptr, FilterParsing::SkipInvalid, "info,telvane=debug", "telvane::pipe", Level::Debug},
        {"\xFF", FilterParsing::SkipInvalid, "info,telvane=debug", "telvane", Level::Debug},
        {"warn,telvane=nope", FilterParsing::SkipInvalid, "info,telvane=debug", "telvane", Level::Warn},
        {"debug,=x", FilterParsing::WholeOrDefault, "info", "kerbwise_lib", Level::Info},
        {"debug", FilterParsing::WholeOrDefault, "info", "kerbwise_lib", Level::Debug},
        {"", FilterParsing::WholeOrDefault, "info", "kerbwise_lib", Level::Error},
    };
    for (const auto& c : cases) {
        if (c.value)
            setenv("KERBWISE_LOG", c.value, 1);
        else
            unsetenv("KERBWISE_LOG");
        EXPECT_EQ(base::log::filter_from_environment(c.default_filter, c.parsing).threshold(c.target),
                  c.threshold)
            << (c.value ? c.value : "(unset)");
    }
    unsetenv("KERBWISE_LOG");
}

TEST(LogFilter, NoColorOnlyWhenSetAndNotEmpty) {
    setenv("NO_COLOR", "", 1);
    EXPECT_TRUE(base::log::colour_from_environment());
    setenv("NO_COLOR", "1", 1);
    EXPECT_FALSE(base::log::colour_from_environment());
    unsetenv("NO_COLOR");
    EXPECT_TRUE(base::log::colour_from_environment());
}

constinit base::log::Target pipe_log{"telvane::pipe"};
constinit base::log::Target db_log{"activity_store::db"};

TEST(LogCapture, RecordsPassTheFilterWithTheirTarget) {
    base::log::Capture capture("warn,telvane=debug");
    pipe_log.debug("Client {} connected", 3);
    pipe_log.trace("not shown");
    db_log.info("not shown either");
    db_log.warn("Could not backup old DB before migration: {}", "disk full");
    ASSERT_EQ(capture.records().size(), 2u);
    EXPECT_TRUE(capture.contains(Level::Debug, "telvane::pipe", "Client 3 connected"));
    EXPECT_EQ(capture.messages("activity_store::db", Level::Warn),
              std::vector<std::string>{"Could not backup old DB before migration: disk full"});
}

} // namespace
