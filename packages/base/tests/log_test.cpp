/*
 * Checks how filter text becomes a threshold for each log target, how the environment selects a
 * filter and colour, and what a capture or a file stream receives. Filter text is parsed into
 * directives, and threshold picks the one that fits a target best. Messages sent through a Target
 * pass the filter in force before they are recorded or written as lines. The environment variables
 * and the filter in force are shared by the whole process, so each test sets the ones it depends
 * on before using them.
 */
#include "base/log.hpp"

#include <cstdio>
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
    // A bare level is the default, and a named directive covers its target and whatever lies below
    // it after "::", so "telvane_x" stays at Info. The longer match wins: db gets Trace, while dbx
    // falls back to the Warn of activity_store. A name without a level means Trace. With named
    // directives only, other targets are Off, yet an empty filter gives Error. Level names may be
    // upper case.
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

// One bad directive makes parse refuse the whole text, whereas parse_lossy drops it and keeps the
// rest. With telvane=loud gone, telvane falls under the bare debug directive.
TEST(LogFilter, UnparsableDirectives) {
    std::vector<std::string> skipped;
    EXPECT_FALSE(Filter::parse("info,telvane=loud", &skipped));
    Filter lossy = Filter::parse_lossy("debug,telvane=loud,x[span]=info", &skipped);
    EXPECT_EQ(lossy.threshold("telvane"), Level::Debug);
    EXPECT_EQ(lossy.directives().size(), 1u);
    // Both calls append to the same list without clearing it, so telvane=loud appears twice, once
    // from each.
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
    // A null value means the variable is unset. Unset or invalid UTF-8 gives the default filter,
    // but a set, empty variable is parsed as an empty filter and gives Error. SkipInvalid keeps
    // the good part of "warn,telvane=nope", so telvane gets Warn and not the default's Debug;
    // WholeOrDefault drops all of "debug,=x" and uses info.
    const std::vector<Case> cases = {
        {nullptr, FilterParsing::SkipInvalid, "info,telvane=debug", "telvane::pipe", Level::Debug},
        {"\xFF", FilterParsing::SkipInvalid, "info,telvane=debug", "telvane", Level::Debug},
        {"warn,telvane=nope", FilterParsing::SkipInvalid, "info,telvane=debug", "telvane", Level::Warn},
        {"debug,=x", FilterParsing::WholeOrDefault, "info", "kerbwise_lib", Level::Info},
        {"debug", FilterParsing::WholeOrDefault, "info", "kerbwise_lib", Level::Debug},
        {"", FilterParsing::WholeOrDefault, "info", "kerbwise_lib", Level::Error},
    };
    for (const auto& c : cases) {
        // Each case sets or unsets the variable, so no value carries over from the case before;
        // setenv cannot take a null value.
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
    // An empty NO_COLOR counts as unset, so colour stays on.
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
    // The named directive lets telvane::pipe through from Debug up, while activity_store::db falls
    // under the bare warn. Of the four messages below, the first and the last pass.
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

// What the stream writes of each message: outside text in it (a track name,
// a link) can neither start a line of its own nor send the terminal a
// command, and ordinary text, letters of any script among it, is written as
// it is. Each message is one line, coloured or not.
TEST(LogLines, EachMessageIsOneLineWithItsControlCharactersEscaped) {
    struct Case {
        std::string message;
        std::string written;
    };
    const std::vector<Case> cases = {
        {"Session started: race on Spa-Francorchamps", "Session started: race on Spa-Francorchamps"},
        {"Spa\r\nERROR telvane: FAKE LINE", R"(Spa\r\nERROR telvane: FAKE LINE)"},
        {"\x1b[2J\x1b]0;title\x07 and \x7f", R"(\u{1b}[2J\u{1b}]0;title\u{7} and \u{7f})"},
        {std::string("tab\tnul\0end", 11), R"(tab\tnul\0end)"},
        {"C1 \xc2\x9b"
         "31m, NEL \xc2\x85, \xc2\x80",
         R"(C1 \u{9b}31m, NEL \u{85}, \u{80})"},
        // Å ends in the byte 0x85, the no-break space (U+00A0) follows the C1 range.
        {"N\xc3\xbcrburgring, \xc3\x85re, \xc2\xa0, \xe6\x9d\xb1\xe4\xba\xac, \xf0\x9f\x8f\x81",
         "N\xc3\xbcrburgring, \xc3\x85re, \xc2\xa0, \xe6\x9d\xb1\xe4\xba\xac, \xf0\x9f\x8f\x81"},
        {"lone \x9b"
         "31m, cut \xe2\x80",
         R"(lone \x{9b}31m, cut \x{e2}\x{80})"},
        {R"(Local\IRSDKMemMapFileName "quoted" \n)", R"(Local\IRSDKMemMapFileName "quoted" \n)"},
    };
    constinit static base::log::Target line_log{"telvane"};
    for (auto colour : {base::log::Colour::Off, base::log::Colour::On}) {
        SCOPED_TRACE(colour == base::log::Colour::On ? "coloured" : "plain");
        std::FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        {
            // The inner block ends the output's life before the file is read. The test keeps
            // ownership of the file and closes it itself.
            base::log::FileOutput output(file, colour);
            base::log::set_filter(*Filter::parse("info"));
            for (const auto& c : cases)
                line_log.info("{}", c.message);
        }
        // The position after the last write is the file's length. Rewinding then goes back to the
        // start, and C also requires such a repositioning between writing to a stream and reading
        // from it.
        std::string written(static_cast<std::size_t>(std::ftell(file)), '\0');
        std::rewind(file);
        ASSERT_EQ(std::fread(written.data(), 1, written.size(), file), written.size());
        std::fclose(file);

        // Only text that ends in a newline counts as a line. A line break let through from a
        // message would add a line and fail the size check, which also guards the indexing below.
        std::vector<std::string> lines;
        for (std::size_t start = 0, end; (end = written.find('\n', start)) != std::string::npos;
             start = end + 1)
            lines.push_back(written.substr(start, end - start));
        ASSERT_EQ(lines.size(), cases.size()) << written;
        const std::string level = colour == base::log::Colour::On ? "\x1b[32m INFO\x1b[m" : " INFO";
        // Only the end of each line is compared, from the Z onward; what stands before it is left
        // open.
        for (std::size_t i = 0; i < cases.size(); ++i)
            EXPECT_TRUE(lines[i].ends_with("Z " + level + " telvane: " + cases[i].written))
                << lines[i] << "\nwanted: " << cases[i].written;
    }
}

} // namespace
