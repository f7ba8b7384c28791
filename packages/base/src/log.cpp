/*
 * Sends log messages to sinks and captures through one process-wide Stream. A filter, parsed from
 * comma-separated directives, gives each target a threshold; callers look it up with threshold_for
 * and may keep it until filter_generation changes, because emit itself does not filter. The
 * stream's mutex guards the filter and both lists: emit and lookups share it, while adding or
 * removing an output or setting the filter takes it alone.
 */
#include "base/log.hpp"

#include "base/text.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/sinks/base_sink.h>
#include <unistd.h>

namespace base::log {

// Keeps records in memory with the message as it was passed in, unescaped. records_mutex stands
// beside the mutex of base_sink because Capture reads and clears the records from outside, where
// the base's own is not accessible.
struct Capture::Sink : spdlog::sinks::base_sink<std::mutex> {
    std::vector<Record> records;
    std::mutex records_mutex;

    void sink_it_(const spdlog::details::log_msg& msg) override {
        std::lock_guard lock(records_mutex);
        // The casts here and in emit require Level to use the same numbers as spdlog's level_enum.
        records.push_back(Record{static_cast<Level>(msg.level),
                                 std::string(msg.logger_name.data(), msg.logger_name.size()),
                                 std::string(msg.payload.data(), msg.payload.size())});
    }
    void flush_() override {}
};

namespace {

constexpr std::string_view log_variable = "KERBWISE_LOG";

struct Stream {
    std::shared_mutex mutex;
    Filter filter = *Filter::parse("info");
    std::vector<std::shared_ptr<spdlog::sinks::sink>> sinks;
    std::vector<std::shared_ptr<Capture::Sink>> captures;
    // Atomic so that it can be polled without taking the mutex.
    std::atomic<std::uint32_t> generation{1};
};

Stream& stream() {
    // Built on first use, so logging works from other static initialisers too.
    static Stream instance;
    return instance;
}

// Ignores case and also takes digits, from 0 for off to 5 for trace.
std::optional<Level> parse_level(std::string_view text) {
    std::string lower = text::ascii_lower(text);
    if (lower == "trace" || lower == "5")
        return Level::Trace;
    if (lower == "debug" || lower == "4")
        return Level::Debug;
    if (lower == "info" || lower == "3")
        return Level::Info;
    if (lower == "warn" || lower == "2")
        return Level::Warn;
    if (lower == "error" || lower == "1")
        return Level::Error;
    if (lower == "off" || lower == "0")
        return Level::Off;
    return std::nullopt;
}

bool valid_target(std::string_view target) {
    if (target.empty())
        return false;
    return std::none_of(target.begin(), target.end(), [](char c) {
        return c == '[' || c == ']' || c == '{' || c == '}' || c == '"' || c == ' ' || c == '=';
    });
}

// Takes three forms: "warn" sets the level for all targets, "app::net" enables everything for that
// target, and "app::net=warn" sets its level. A lone word is tried as a level first. "=warn" and
// "app=" are refused.
std::optional<Filter::Directive> parse_directive(std::string_view text) {
    auto equals = text.find('=');
    if (equals == std::string_view::npos) {
        if (auto level = parse_level(text))
            return Filter::Directive{std::nullopt, *level};
        if (!valid_target(text))
            return std::nullopt;
        return Filter::Directive{std::string(text), Level::Trace};
    }
    std::string_view target = text.substr(0, equals);
    auto level = parse_level(text.substr(equals + 1));
    if (!level || !valid_target(target))
        return std::nullopt;
    return Filter::Directive{std::string(target), *level};
}

// Matches whole path segments: "app::net" covers itself and "app::net::http", but not
// "app::network".
bool covers(std::string_view directive_target, std::string_view target) {
    if (!target.starts_with(directive_target))
        return false;
    return target.size() == directive_target.size() ||
           target.substr(directive_target.size()).starts_with("::");
}

class LevelFlag final : public spdlog::custom_flag_formatter {
  public:
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
        std::string_view name = level_name(static_cast<Level>(msg.level));
        // Pads on the left to five characters, so INFO and ERROR line up.
        for (std::size_t i = name.size(); i < 5; ++i)
            dest.push_back(' ');
        dest.append(name.data(), name.data() + name.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelFlag>(); }
};

// The message with its control characters escaped: a message carries outside
// text (track names, links, server answers), whose line breaks would forge
// lines of their own and whose escape codes would reach the terminal. The
// colour codes of the level are the sink's, outside the message.
class MessageFlag final : public spdlog::custom_flag_formatter {
  public:
    void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
        std::string shown = text::escape_controls(std::string_view(msg.payload.data(), msg.payload.size()));
        dest.append(shown.data(), shown.data() + shown.size());
    }
    std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<MessageFlag>(); }
};

std::shared_ptr<spdlog::sinks::sink> line_sink(std::FILE* file, Colour colour) {
    // console_mutex is one lock shared by all such sinks, so their lines do not mix.
    auto sink = std::make_shared<spdlog::sinks::ansicolor_sink<spdlog::details::console_mutex>>(
        file, colour == Colour::On ? spdlog::color_mode::always : spdlog::color_mode::never);
    auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
    // Flags must be registered before set_pattern, which resolves them while compiling the
    // pattern. %^ and %$ limit the colour to the level, %n prints the target, and the literal Z
    // relies on the UTC setting above.
    formatter->add_flag<LevelFlag>('*').add_flag<MessageFlag>('&').set_pattern(
        "%Y-%m-%dT%H:%M:%S.%fZ %^%*%$ %n: %&");
    sink->set_formatter(std::move(formatter));
    sink->set_level(spdlog::level::trace);
    return sink;
}

void add_sink(std::shared_ptr<spdlog::sinks::sink> sink) {
    Stream& s = stream();
    std::unique_lock lock(s.mutex);
    s.sinks.push_back(std::move(sink));
}

} // namespace

std::string_view level_name(Level level) {
    switch (level) {
    case Level::Trace:
        return "TRACE";
    case Level::Debug:
        return "DEBUG";
    case Level::Info:
        return "INFO";
    case Level::Warn:
        return "WARN";
    case Level::Error:
        return "ERROR";
    case Level::Off:
        return "OFF";
    }
    // Reached only by a number cast to Level that matches none of the cases.
    return "OFF";
}

// One refused directive makes the whole result empty, but parsing goes on so that skipped collects
// each refused piece. Empty pieces are ignored, as in "info,,app=warn".
std::optional<Filter> Filter::parse(std::string_view text, std::vector<std::string>* skipped) {
    bool all_parsed = true;
    Filter filter;
    std::size_t start = 0;
    // A trailing comma puts start at text.size(), where substr still yields a valid empty piece.
    while (start <= text.size()) {
        auto comma = text.find(',', start);
        std::string_view piece =
            text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
        if (!piece.empty()) {
            if (auto directive = parse_directive(piece)) {
                filter.m_directives.push_back(std::move(*directive));
            } else {
                all_parsed = false;
                if (skipped)
                    skipped->emplace_back(piece);
            }
        }
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    if (!all_parsed)
        return std::nullopt;
    return filter;
}

Filter Filter::parse_lossy(std::string_view text, std::vector<std::string>* skipped) {
    std::vector<std::string> bad;
    if (auto strict = parse(text, &bad))
        return *strict;
    // Parse again with the refused directives taken out.
    std::string kept;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto comma = text.find(',', start);
        std::string_view piece =
            text.substr(start, comma == std::string_view::npos ? text.npos : comma - start);
        if (!piece.empty() && parse_directive(piece)) {
            if (!kept.empty())
                kept += ',';
            kept += piece;
        }
        if (comma == std::string_view::npos)
            break;
        start = comma + 1;
    }
    if (skipped)
        skipped->insert(skipped->end(), bad.begin(), bad.end());
    // The kept pieces have already parsed one by one, so this has a value; if none is left, the
    // filter has no directives.
    return *parse(kept);
}

// The longest covering target wins, then the level without a target, then Off. With
// "info,app=warn,app::net=debug", app::net::http gets Debug, app::ui gets Warn and any other
// target Info. A filter with no directives gives Error.
Level Filter::threshold(std::string_view target) const {
    if (m_directives.empty())
        return Level::Error;
    const Directive* best = nullptr;
    std::size_t best_length = 0;
    const Directive* global = nullptr;
    for (const auto& directive : m_directives) {
        if (!directive.target) {
            global = &directive;
            continue;
        }
        // The >= lets a later directive replace an earlier one for the same target, just as the
        // last global level wins.
        if (covers(*directive.target, target) && (!best || directive.target->size() >= best_length)) {
            best = &directive;
            best_length = directive.target->size();
        }
    }
    if (best)
        return best->level;
    if (global)
        return global->level;
    return Level::Off;
}

// Uses default_filter when the variable is unset or not UTF-8. With WholeOrDefault one bad
// directive discards the whole value; otherwise just the bad ones are dropped and named on stderr.
Filter filter_from_environment(std::string_view default_filter, FilterParsing parsing) {
    const char* value = std::getenv(std::string(log_variable).c_str());
    if (!value || !text::is_valid_utf8(value))
        return Filter::parse_lossy(default_filter);
    if (parsing == FilterParsing::WholeOrDefault) {
        if (auto filter = Filter::parse(value))
            return *filter;
        return Filter::parse_lossy(default_filter);
    }
    std::vector<std::string> skipped;
    Filter filter = Filter::parse_lossy(value, &skipped);
    for (const auto& directive : skipped)
        std::fprintf(stderr, "ignoring `%s`: invalid filter directive\n", directive.c_str());
    return filter;
}

bool colour_from_environment() {
    const char* value = std::getenv("NO_COLOR");
    // An empty NO_COLOR counts as unset.
    return !(value && *value && text::is_valid_utf8(value));
}

void set_filter(Filter filter) {
    Stream& s = stream();
    std::unique_lock lock(s.mutex);
    s.filter = std::move(filter);
    // Raised after the new filter is in place and under the same lock, so whoever sees the new
    // number also gets the new filter.
    s.generation.fetch_add(1, std::memory_order_acq_rel);
}

// Call this once: each call adds another stdout sink, which would print the lines again.
void install(std::string_view default_filter, FilterParsing parsing) {
    Filter filter = filter_from_environment(default_filter, parsing);
    // Escape codes only where a terminal shows them: a log file keeps plain text.
    add_sink(
        line_sink(stdout, colour_from_environment() && ::isatty(STDOUT_FILENO) ? Colour::On : Colour::Off));
    set_filter(std::move(filter));
}

struct FileOutput::Line {
    std::shared_ptr<spdlog::sinks::sink> sink;
};

// The file is borrowed: it is not closed here and must stay open until the destructor has run.
FileOutput::FileOutput(std::FILE* file, Colour colour)
    : m_line(std::make_shared<Line>(Line{line_sink(file, colour)})) {
    add_sink(m_line->sink);
}

FileOutput::~FileOutput() {
    Stream& s = stream();
    // Waits for running emit calls to finish; afterwards none can reach the sink, and the owner
    // may close the file.
    std::unique_lock lock(s.mutex);
    std::erase(s.sinks, m_line->sink);
}

std::uint32_t filter_generation() {
    // When keeping a threshold, read this before calling threshold_for. A filter change in between
    // then leaves an old number, which forces a new lookup; the other order could pair the old
    // threshold with the new number.
    return stream().generation.load(std::memory_order_acquire);
}

Level threshold_for(std::string_view target) {
    Stream& s = stream();
    std::shared_lock lock(s.mutex);
    return s.filter.threshold(target);
}

// Writes to every output whatever the level, so the caller must have compared it with the
// threshold first.
void emit(Level level, std::string_view target, std::string_view message) {
    Stream& s = stream();
    spdlog::details::log_msg msg(spdlog::string_view_t(target.data(), target.size()),
                                 static_cast<spdlog::level::level_enum>(level),
                                 spdlog::string_view_t(message.data(), message.size()));
    // Shared, so several threads can emit at once; the sinks do their own locking.
    std::shared_lock lock(s.mutex);
    for (auto& sink : s.sinks) {
        sink->log(msg);
        sink->flush();
    }
    for (auto& capture : s.captures)
        capture->log(msg);
}

Capture::Capture(std::string_view filter) : m_sink(std::make_shared<Sink>()) {
    {
        Stream& s = stream();
        // Released before set_filter, which locks the same mutex and would otherwise deadlock.
        std::unique_lock lock(s.mutex);
        s.captures.push_back(m_sink);
    }
    // The filter belongs to the stream, so it changes what the other outputs receive as well.
    set_filter(Filter::parse_lossy(filter));
}

Capture::~Capture() {
    Stream& s = stream();
    std::unique_lock lock(s.mutex);
    std::erase(s.captures, m_sink);
}

// Returns a copy taken under the lock, so messages and contains can search it while other threads
// log.
std::vector<Record> Capture::records() const {
    std::lock_guard lock(m_sink->records_mutex);
    return m_sink->records;
}

std::vector<std::string> Capture::messages(std::string_view target, Level level) const {
    std::vector<std::string> out;
    for (const auto& record : records())
        if (record.target == target && record.level == level)
            out.push_back(record.message);
    return out;
}

bool Capture::contains(Level level, std::string_view target, std::string_view message) const {
    auto all = records();
    return std::any_of(all.begin(), all.end(), [&](const Record& r) {
        return r.level == level && r.target == target && r.message == message;
    });
}

void Capture::clear() {
    std::lock_guard lock(m_sink->records_mutex);
    m_sink->records.clear();
}

} // namespace base::log
