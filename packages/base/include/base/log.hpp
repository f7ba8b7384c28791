#pragma once
// One log stream per process. Every line carries its module target
// ("activity_store::db", "telvane"); a filter chooses, per target, the least
// severe level written. Modules declare their target once:
//
//   inline constinit base::log::Target db_log{"activity_store::db"};
//   db_log.info("Opening activity database at: {}", base::text::quoted(path));

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <fmt/format.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base::log {

enum class Level : std::uint8_t { Trace, Debug, Info, Warn, Error, Off };

std::string_view level_name(Level level); // "TRACE" … "ERROR"

// What a filter text with a directive that does not parse gives.
enum class FilterParsing {
    SkipInvalid,    // the other directives still apply; each skipped one is named on standard error
    WholeOrDefault, // the whole filter falls back to the default
};

// Directives "level", "target=level" or "target" (all levels), comma-separated.
// A target directive covers the target and everything below it on "::"
// boundaries: "telvane" covers "telvane::pipe", not "telvane_x". The longest
// matching target decides; a filter without any directive enables errors only.
class Filter {
  public:
    struct Directive {
        std::optional<std::string> target;
        Level level;
    };

    // Parses `text`; nothing when a directive does not parse (the skipped
    // ones are listed in `skipped` when given).
    static std::optional<Filter> parse(std::string_view text, std::vector<std::string>* skipped = nullptr);
    // Parses, skipping directives that do not parse.
    static Filter parse_lossy(std::string_view text, std::vector<std::string>* skipped = nullptr);

    // The least severe level enabled for `target`; Off when none.
    Level threshold(std::string_view target) const;
    bool enabled(std::string_view target, Level level) const {
        return level != Level::Off && level >= threshold(target);
    }

    const std::vector<Directive>& directives() const { return m_directives; }

  private:
    std::vector<Directive> m_directives;
};

// The filter of the environment: KERBWISE_LOG when set and valid UTF-8,
// else `default_filter`.
Filter filter_from_environment(std::string_view default_filter, FilterParsing parsing);

// Colour is on unless NO_COLOR is set to a non-empty value.
bool colour_from_environment();

// Installs the process's stream: lines on standard output with the filter
// of the environment, coloured when the environment allows colour and
// standard output is a terminal. Every control character of a message is
// written as an escape (text::escape_controls), so each message is one line.
void install(std::string_view default_filter, FilterParsing parsing);

enum class Colour : std::uint8_t { Off, On };

// The stream's lines written to an open file while the object lives, as
// install() writes them to standard output (for tests that read them back).
class FileOutput {
  public:
    FileOutput(std::FILE* file, Colour colour);
    ~FileOutput();
    FileOutput(const FileOutput&) = delete;
    FileOutput& operator=(const FileOutput&) = delete;

    struct Line;

  private:
    std::shared_ptr<Line> m_line;
};

// Replaces the filter (for tests and for the programs' own start-up).
void set_filter(Filter filter);

struct Record {
    Level level;
    std::string target;
    std::string message;
};

// Collects every record that passes the filter while it lives, so tests can
// assert exact log lines. Captures do not write to standard output.
class Capture {
  public:
    explicit Capture(std::string_view filter = "trace");
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    std::vector<Record> records() const;
    // Messages of one target at one level, in order.
    std::vector<std::string> messages(std::string_view target, Level level) const;
    bool contains(Level level, std::string_view target, std::string_view message) const;
    void clear();

    struct Sink;

  private:
    std::shared_ptr<Sink> m_sink;
};

void emit(Level level, std::string_view target, std::string_view message);
// Increases whenever the filter changes, so targets refresh their threshold.
std::uint32_t filter_generation();
Level threshold_for(std::string_view target);

class Target {
  public:
    constexpr explicit Target(std::string_view name) : m_name(name) {}
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;

    std::string_view name() const { return m_name; }

    bool enabled(Level level) const {
        std::uint32_t generation = filter_generation();
        if (m_generation.load(std::memory_order_acquire) != generation) {
            m_threshold.store(threshold_for(m_name), std::memory_order_relaxed);
            m_generation.store(generation, std::memory_order_release);
        }
        return level >= m_threshold.load(std::memory_order_relaxed) && level != Level::Off;
    }

    template <class... Args>
    void log(Level level, fmt::format_string<Args...> format, Args&&... args) const {
        if (enabled(level))
            emit(level, m_name, fmt::format(format, std::forward<Args>(args)...));
    }
    template <class... Args>
    void trace(fmt::format_string<Args...> format, Args&&... args) const {
        log(Level::Trace, format, std::forward<Args>(args)...);
    }
    template <class... Args>
    void debug(fmt::format_string<Args...> format, Args&&... args) const {
        log(Level::Debug, format, std::forward<Args>(args)...);
    }
    template <class... Args>
    void info(fmt::format_string<Args...> format, Args&&... args) const {
        log(Level::Info, format, std::forward<Args>(args)...);
    }
    template <class... Args>
    void warn(fmt::format_string<Args...> format, Args&&... args) const {
        log(Level::Warn, format, std::forward<Args>(args)...);
    }
    template <class... Args>
    void error(fmt::format_string<Args...> format, Args&&... args) const {
        log(Level::Error, format, std::forward<Args>(args)...);
    }

  private:
    std::string_view m_name;
    mutable std::atomic<std::uint32_t> m_generation{0};
    mutable std::atomic<Level> m_threshold{Level::Off};
};

} // namespace base::log
