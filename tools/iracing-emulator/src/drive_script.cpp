/*
 * Turns the text of a drive script into a list of steps, each holding its line number, its
 * cleaned-up text and a typed command value. A line passes through split, which separates plain
 * words from `key=value` words, then through command, which takes the first plain word as the name
 * and converts the rest. Failures travel as strings in std::expected, and parse_drive_script puts
 * the line number in front and gives up the whole script at the first one. Nothing is carried out
 * here, except that `session file=` reads its file during parsing.
 */
#include "iracing_emulator/drive_script.hpp"

#include <charconv>
#include <cmath>
#include <fmt/format.h>
#include <fstream>
#include <iterator>
#include <map>

namespace iracing_emulator {
namespace {

// The named words are kept twice. The map answers "was this option given" and holds the last value
// of a repeated key; the vector keeps each occurrence in the order written, for the commands that
// apply their options one by one.
struct Words {
    std::vector<std::string> positional;
    std::map<std::string, std::string, std::less<>> named;
    std::vector<std::pair<std::string, std::string>> named_in_order;
};

// Splits a line into words; `key=value` words are named, a value may be
// double-quoted (with \" and \\ inside). Stops at a `#` outside quotes.
std::expected<Words, std::string> split(std::string_view line, std::string& text) {
    // `text` is the caller's output and must come in empty; it ends up as the line's words joined
    // by single blanks, without indentation or comment.
    Words words;
    std::size_t i = 0;
    while (true) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        // The `#` is tested where a word begins, so `a#b` stays one word while `a #b` ends after
        // `a`.
        if (i >= line.size() || line[i] == '#')
            break;
        std::size_t start = i;
        std::string word;
        std::optional<std::string> key;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            char c = line[i];
            // The first unquoted `=` turns what was gathered into the key. Later ones belong to
            // the value: `a=b=c` gives key `a` and value `b=c`.
            if (c == '=' && !key) {
                key = word;
                word.clear();
                ++i;
            } else if (c == '"') {
                ++i;
                // Blanks inside quotes do not end the word. A quoted part may also sit in the
                // middle of a word, since the outer loop goes on after the closing quote.
                while (i < line.size() && line[i] != '"') {
                    // Steps over the backslash and takes the next character as it is, so an
                    // escaped quote does not end the quoted part.
                    if (line[i] == '\\' && i + 1 < line.size())
                        ++i;
                    word += line[i++];
                }
                if (i >= line.size())
                    return std::unexpected(std::string("unterminated quote"));
                ++i;
            } else {
                word += c;
                ++i;
            }
        }
        if (!text.empty())
            text += ' ';
        // Takes the raw slice of the line, quotes and escapes included, whereas `word` has them
        // resolved.
        text += line.substr(start, i - start);
        if (key) {
            words.named.insert_or_assign(*key, word);
            words.named_in_order.emplace_back(*key, word);
        } else {
            words.positional.push_back(std::move(word));
        }
    }
    return words;
}

// The whole text must be a number: `1.5x`, an empty string and a lone `+` are all refused.
std::expected<double, std::string> number(std::string_view text) {
    double value = 0;
    // std::from_chars accepts a leading minus but not a plus, so a plus is taken off first.
    std::string_view digits = text.starts_with('+') ? text.substr(1) : text;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // std::from_chars also reads `inf` and `nan`, which the isfinite test keeps out of the
    // commands.
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size() ||
        !std::isfinite(value))
        return std::unexpected(fmt::format("`{}` is not a number", text));
    return value;
}

// Goes through double, so `3.0` and `1e3` count as whole numbers too. The limit is checked before
// the cast, because converting a double outside the range of int32_t is undefined. It is
// symmetric, so -2147483648 is refused.
std::expected<std::int32_t, std::string> whole_number(std::string_view text) {
    auto value = number(text);
    if (!value || *value != std::floor(*value) || std::abs(*value) > 2147483647.0)
        return std::unexpected(fmt::format("`{}` is not a whole number", text));
    return static_cast<std::int32_t>(*value);
}

// Returns seconds. `250ms` becomes 250 * 0.001 = 0.25, while `2s` and a bare `2` both give 2. Zero
// passes, so a caller that needs a positive time has to check that itself.
std::expected<double, std::string> duration(std::string_view text) {
    double scale = 1.0;
    std::string_view digits = text;
    // The longer suffix is tested first: `250ms` also ends in `s`, and taking off just that would
    // leave `250m`, which is no number.
    if (text.ends_with("ms")) {
        scale = 0.001;
        digits.remove_suffix(2);
    } else if (text.ends_with('s')) {
        digits.remove_suffix(1);
    }
    auto value = number(digits);
    if (!value || *value < 0)
        return std::unexpected(fmt::format("`{}` is not a duration", text));
    return *value * scale;
}

std::expected<std::uint32_t, std::string> flag_bits(std::string_view name) {
    static const std::map<std::string_view, std::uint32_t> bits = {
        {"none", 0x0},         {"checkered", 0x1},       {"white", 0x2},
        {"green", 0x4},        {"yellow", 0x8},          {"red", 0x10},
        {"blue", 0x20},        {"yellow_waving", 0x100}, {"one_lap_to_green", 0x200},
        {"green_held", 0x400}, {"ten_to_go", 0x800},
    };
    if (auto it = bits.find(name); it != bits.end())
        return it->second;
    // Bits without a name can be given in hex. The prefix is skipped because std::from_chars does
    // not take it in base 16. A value over 32 bits or a bare `0x` falls through to the error
    // below.
    if (name.starts_with("0x")) {
        std::uint32_t value = 0;
        auto [end, error] = std::from_chars(name.data() + 2, name.data() + name.size(), value, 16);
        if (error == std::errc() && end == name.data() + name.size() && name.size() > 2)
            return value;
    }
    return std::unexpected(fmt::format("unknown flag `{}`", name));
}

// Assigns the value of an expected to `target`, or returns its error from the enclosing function,
// which must itself return an expected with a string error. The do-while makes it a single
// statement, so it can stand unbraced between `if` and `else`.
#define KW_TAKE(target, expression)                                                                          \
    do {                                                                                                     \
        auto taken_ = (expression);                                                                          \
        if (!taken_)                                                                                         \
            return std::unexpected(taken_.error());                                                          \
        target = *taken_;                                                                                    \
    } while (false)

// There are two forms: `file=` hands over a file's content unchanged and excludes other options,
// while the second form builds a description from defaults and overrides.
std::expected<drive::Session, std::string> session_command(const Words& words) {
    if (auto file = words.named.find("file"); file != words.named.end()) {
        if (words.named.size() > 1)
            return std::unexpected(std::string("session file= takes no other option"));
        // Opened in binary mode so that the bytes reach the session as they are on disk.
        std::ifstream in(file->second, std::ios::binary);
        if (!in)
            return std::unexpected(fmt::format("cannot read {}", file->second));
        return drive::Session{{}, std::string(std::istreambuf_iterator<char>(in), {})};
    }
    // These two are read ahead of the other options because with_field needs them to build the
    // description that the loop below then overrides. That makes their place on the line
    // irrelevant: `track=X cars=20` keeps the track.
    std::int32_t cars = 12, player = 1;
    if (auto it = words.named.find("cars"); it != words.named.end())
        KW_TAKE(cars, whole_number(it->second));
    if (auto it = words.named.find("player"); it != words.named.end())
        KW_TAKE(player, whole_number(it->second));
    if (cars < 1 || cars > 63)
        return std::unexpected(std::string("cars must lie between 1 and 63"));
    // Runs after the check of `cars`, which sets its upper end. With cars=20 the values 0 to 20
    // are accepted, both ends included.
    if (player < 0 || player > cars)
        return std::unexpected(fmt::format("player must be a car from 0 to {}", cars));
    drive::Session session{SessionDescription::with_field(cars, player), std::nullopt};
    SessionDescription& d = session.description;
    // Applies the options in written order, so a repeated one ends with its last value and the
    // first unknown key is the one reported. `cars` and `player` are let through because they are
    // already used.
    for (const auto& [key, value] : words.named_in_order) {
        if (key == "track")
            d.track_display_name = value;
        else if (key == "config")
            d.track_config = value;
        else if (key == "length")
            d.track_length = value;
        else if (key == "track_id")
            KW_TAKE(d.track_id, whole_number(value));
        else if (key == "city")
            d.track_city = value;
        else if (key == "country")
            d.track_country = value;
        else if (key == "incident_limit")
            d.incident_limit = value;
        else if (key == "name")
            d.session_names = {value};
        else if (key == "sectors")
            KW_TAKE(d.sectors, whole_number(value));
        else if (key != "cars" && key != "player")
            return std::unexpected(fmt::format("session has no option `{}`", key));
    }
    if (d.sectors < 1)
        return std::unexpected(std::string("sectors must be at least 1"));
    return session;
}

// `words` comes without the command name, so args[0] is the first argument. The branches return as
// soon as a name matches, and reaching the end means the name is unknown.
std::expected<drive::Command, std::string> command(std::string_view name, const Words& words) {
    const auto& args = words.positional;
    auto argument = [&](std::size_t i) -> std::expected<std::string_view, std::string> {
        if (i >= args.size())
            return std::unexpected(fmt::format("{} needs an argument", name));
        // The view points into `words`, so it must not outlive this call; the branches turn it
        // into a number or a flag before they return.
        return std::string_view(args[i]);
    };
    auto optional_duration = [&](double fallback) -> std::expected<double, std::string> {
        return args.empty() ? fallback : duration(args[0]);
    };
    auto required_duration = [&]() -> std::expected<double, std::string> {
        if (args.empty())
            return std::unexpected(fmt::format("{} needs a duration", name));
        return duration(args[0]);
    };
    if (name == "session")
        return session_command(words);
    // `session` has returned by now and checks its own options; of the remaining commands, `pace`
    // and `set` take named words.
    if (!words.named.empty() && name != "pace" && name != "set")
        return std::unexpected(fmt::format("{} takes no options", name));
    if (name == "pace") {
        auto lap = words.named.find("lap");
        if (lap == words.named.end())
            return std::unexpected(std::string("pace needs lap=SECONDS"));
        drive::Pace pace{};
        // The lap time is read as a plain number of seconds, so `lap=138.5` works and `lap=138.5s`
        // is refused, while `wall` accepts the units of a duration.
        KW_TAKE(pace.lap_time_s, number(lap->second));
        if (auto wall = words.named.find("wall"); wall != words.named.end())
            KW_TAKE(pace.wall_s, duration(wall->second));
        if (auto corners = words.named.find("corners"); corners != words.named.end()) {
            double count = 0;
            KW_TAKE(count, number(corners->second));
            // Range and wholeness are checked on the double, before the cast: 2.5 and 21 are
            // refused, 0 and 20 pass.
            if (count < 0 || count > 20 || count != std::floor(count))
                return std::unexpected(std::string("corners=N takes a whole number from 0 to 20"));
            pace.corners = static_cast<std::int32_t>(count);
        }
        // duration lets zero through, so a `wall` of zero is caught here, together with a zero or
        // negative lap time.
        if (pace.lap_time_s <= 0 || (pace.wall_s && *pace.wall_s <= 0))
            return std::unexpected(std::string("a lap takes more than no time"));
        return pace;
    }
    if (name == "wait") {
        drive::Wait wait{};
        KW_TAKE(wait.wall_s, required_duration());
        return wait;
    }
    if (name == "laps" || name == "sector" || name == "position" || name == "version") {
        std::string_view text;
        KW_TAKE(text, argument(0));
        std::int32_t value = 0;
        KW_TAKE(value, whole_number(text));
        // Returns ahead of the check below, so a version may be zero or negative, unlike the three
        // counts.
        if (name == "version")
            return drive::Version{value};
        if (value < 1)
            return std::unexpected(fmt::format("{} counts from 1", name));
        if (name == "laps")
            return drive::Laps{value};
        if (name == "sector")
            return drive::Sector{value};
        return drive::Position{value};
    }
    if (name == "incident") {
        std::int32_t count = 1;
        if (!args.empty())
            KW_TAKE(count, whole_number(args[0]));
        return drive::Incident{count};
    }
    if (name == "pit") {
        std::string_view text;
        KW_TAKE(text, argument(0));
        if (text != "enter" && text != "exit")
            return std::unexpected(std::string("pit enter or pit exit"));
        return drive::Pit{text == "enter"};
    }
    if (name == "flag") {
        if (args.empty())
            return std::unexpected(std::string("flag needs a flag name"));
        drive::Flag flag{0};
        // Several names combine into one value: `flag green yellow_waving` gives 0x4 | 0x100 =
        // 0x104. `none` adds no bits, so it matters when it stands alone.
        for (const auto& arg : args) {
            std::uint32_t bits = 0;
            KW_TAKE(bits, flag_bits(arg));
            flag.flags |= bits;
        }
        return flag;
    }
    if (name == "spin") {
        drive::Spin spin{};
        KW_TAKE(spin.wall_s, optional_duration(0.25));
        return spin;
    }
    if (name == "offtrack") {
        drive::OffTrack off{};
        KW_TAKE(off.wall_s, optional_duration(0.5));
        return off;
    }
    if (name == "set") {
        if (words.named_in_order.empty() || !args.empty())
            return std::unexpected(std::string("set NAME=VALUE..."));
        drive::Set set;
        // Keeps order and repeats, and requires numbers, so a switch is written as 1 or 0 rather
        // than `true`. The names are not compared with any variable table at this point.
        for (const auto& [key, value] : words.named_in_order) {
            double v = 0;
            KW_TAKE(v, number(value));
            set.values.emplace_back(key, v);
        }
        return set;
    }
    if (name == "freeze") {
        drive::Freeze freeze{};
        KW_TAKE(freeze.wall_s, required_duration());
        return freeze;
    }
    if (name == "cut" || name == "replace") {
        std::string_view text;
        KW_TAKE(text, argument(0));
        std::int32_t bytes = 0;
        KW_TAKE(bytes, whole_number(text));
        // Must precede the casts to std::size_t, where -1 would turn into a huge size.
        if (bytes < 0)
            return std::unexpected(fmt::format("{} takes a size in bytes", name));
        if (name == "cut")
            return drive::Cut{static_cast<std::size_t>(bytes)};
        return drive::Replace{static_cast<std::size_t>(bytes)};
    }
    if (name == "restore")
        return drive::Restore{};
    if (name == "connect" || name == "disconnect")
        return drive::Connected{name == "connect"};
    if (name == "hold")
        return drive::Hold{};
    if (name == "quit")
        return drive::Quit{};
    return std::unexpected(fmt::format("unknown command `{}`", name));
}

} // namespace

// Returns either the complete list of steps or the first error, never a partial script.
std::expected<DriveScript, std::string> parse_drive_script(std::string_view text) {
    DriveScript script;
    std::size_t number_of_line = 0;
    while (!text.empty()) {
        ++number_of_line;
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline leaves npos and ends the loop after this round. A newline
        // at the very end leaves an empty rest, so it adds no further line.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // Accepts files with Windows line ends, where the carriage return would otherwise stick to
        // the last word.
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        std::string written;
        auto words = split(line, written);
        if (!words)
            return std::unexpected(fmt::format("line {}: {}", number_of_line, words.error()));
        // Blank and comment lines produce no step but have been counted, so error messages match
        // the line numbers an editor shows.
        if (words->positional.empty() && words->named.empty())
            continue;
        if (words->positional.empty())
            return std::unexpected(fmt::format("line {}: a command comes first", number_of_line));
        // Copied before the erase, which moves the other words forward over it.
        std::string name = words->positional.front();
        words->positional.erase(words->positional.begin());
        auto parsed = command(name, *words);
        if (!parsed)
            return std::unexpected(fmt::format("line {}: {}", number_of_line, parsed.error()));
        script.push_back({number_of_line, std::move(written), std::move(*parsed)});
    }
    return script;
}

std::string_view demo_drive_script() {
    // The view refers to a string literal, so it stays valid for the whole run of the program.
    return R"(# Laps of Spa in real time, with an incident on the second lap.
session track=Spa-Francorchamps config="Grand Prix Pits" cars=20 player=7
position 8
pace lap=138.5
laps 1
sector 2
incident 1
hold
)";
}

} // namespace iracing_emulator
