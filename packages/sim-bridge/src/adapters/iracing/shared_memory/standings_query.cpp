/*
 * Builds the standings by joining two sources on the car index: the driver list of the session
 * text and the per-car telemetry arrays. Each listed driver is read, pace cars are dropped, and
 * the rest are added to `entries` and `drivers` in the same step. With two or more entries,
 * add_gaps then sorts `entries` by position and fills in the gaps. The sort leaves `drivers` in
 * list order, so afterwards the two must be matched by car index and not by place.
 */
#include "sim_bridge/adapters/iracing/shared_memory/standings_query.hpp"

#include "base/text.hpp"
#include "shared_memory_log.hpp"
#include "sim_bridge/adapters/iracing/shared_memory/driver_list.hpp"

#include <algorithm>
#include <limits>
#include <numeric>
#include <utility>

namespace sim_bridge::adapters::iracing::shared_memory {
namespace {

std::optional<std::string> text_of(const YamlValue& driver, std::string_view key) {
    const YamlValue* value = driver.find(key);
    if (!value || !value->text())
        return std::nullopt;
    return std::string(*value->text());
}

// Accepts null so that the result of a lookup can be passed straight in; an absent key and an
// unsuitable value look the same to the caller.
std::optional<std::int32_t> int32_of(const YamlValue* value) {
    return value ? value->int32() : std::nullopt;
}

// Text made of blanks alone comes back empty, which read_standings relies on to fall through to
// the next choice of class name.
std::string_view trim(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\v\f";
    auto start = text.find_first_not_of(blanks);
    if (start == std::string_view::npos)
        return {};
    return text.substr(start, text.find_last_not_of(blanks) - start + 1);
}

// The colour as written with every leading "0x" removed and "#" in front.
std::string colour_of(const YamlValue& driver, std::string_view key) {
    // A missing key, or a value with no written form such as a list, gives white. Using the
    // written text keeps the hexadecimal digits, so 0xffda59 becomes "#ffda59" without passing
    // through a number.
    const YamlValue* value = driver.find(key);
    if (!value || !value->written())
        return "#FFFFFF";
    std::string_view digits = *value->written();
    while (digits.starts_with("0x"))
        digits.remove_prefix(2);
    return "#" + std::string(digits);
}

// Element `car_idx` of a per-car array; nothing for a negative index.
template <VarValue T>
std::optional<T> per_car(const SimState& state, std::string_view name, std::int32_t car_idx) {
    // The check comes before the cast, because -1 as a std::size_t would be a huge index.
    if (car_idx < 0)
        return std::nullopt;
    return state.read<T>(name, static_cast<std::size_t>(car_idx));
}

std::optional<double> positive_time(const SimState& state, std::string_view name, std::int32_t car_idx) {
    auto value = per_car<float>(state, name, car_idx);
    // Written as a negated comparison so that NaN is rejected along with zero and negative times.
    if (!value || !(*value > 0.0f))
        return std::nullopt;
    return static_cast<double>(*value);
}

SimStandingEntry standing_entry(const SimState& state, std::int32_t car_idx, std::size_t list_index) {
    SimStandingEntry entry;
    entry.car_idx = car_idx;
    entry.id = std::to_string(car_idx);
    // Without the variable, the place in the driver list stands in: index 3 becomes position 4.
    // That index also counts skipped pace cars, so such positions can have holes.
    entry.position = per_car<std::int32_t>(state, "CarIdxPosition", car_idx)
                         .value_or(static_cast<std::int32_t>(list_index + 1));
    entry.class_position = per_car<std::int32_t>(state, "CarIdxClassPosition", car_idx).value_or(0);
    entry.lap = per_car<std::int32_t>(state, "CarIdxLap", car_idx).value_or(0);
    entry.laps_completed = per_car<std::int32_t>(state, "CarIdxLapCompleted", car_idx).value_or(0);
    entry.lap_dist_pct = per_car<float>(state, "CarIdxLapDistPct", car_idx).value_or(0.0f);
    entry.last_lap_time = positive_time(state, "CarIdxLastLapTime", car_idx);
    entry.best_lap_time = positive_time(state, "CarIdxBestLapTime", car_idx);
    entry.on_pit_road = per_car<bool>(state, "CarIdxOnPitRoad", car_idx).value_or(false);
    auto surface = per_car<std::int32_t>(state, "CarIdxTrackSurface", car_idx);
    entry.in_world = surface && *surface >= 0;
    if (auto est = per_car<float>(state, "CarIdxEstTime", car_idx))
        entry.est_time = *est;
    return entry;
}

// The simulator marks its pace car: the entry's `CarIsPaceCar`, else
// `DriverInfo` → `PaceCarIdx` (-1 in a session without one). A text without
// either mark is judged by the car's name, and car 0 of a session the player
// does not drive it in is taken for the pace car.
bool is_pace_car(const YamlValue& element, const SimDriverEntry& driver,
                 std::optional<std::int32_t> pace_car_idx, std::int32_t player) {
    // A mark settles the question either way: a CarIsPaceCar of 0 makes this an ordinary car even
    // if its name contains "pace".
    if (auto marked = int32_of(element.find("CarIsPaceCar")))
        return *marked != 0;
    if (pace_car_idx)
        return driver.car_idx == *pace_car_idx;
    std::string lower_car = base::text::ascii_lower(driver.car_name);
    return lower_car.find("pace") != std::string::npos || lower_car.find("safety") != std::string::npos ||
           (driver.car_idx == 0 && player != 0);
}

// Whole laps between two cars, as the simulator's 32-bit counters differ.
double lap_difference(std::int32_t ahead, std::int32_t behind) {
    // Subtracting as unsigned wraps on overflow, which would be undefined for signed integers; 3
    // minus 5 still comes back as -2.
    return static_cast<double>(
        static_cast<std::int32_t>(static_cast<std::uint32_t>(ahead) - static_cast<std::uint32_t>(behind)));
}

std::optional<double> gap(const SimStandingEntry& car, const SimStandingEntry& reference,
                          double reference_lap) {
    // Without both estimates there is no gap, which stays distinct from a gap of 0.
    if (!car.est_time || !reference.est_time)
        return std::nullopt;
    return (*car.est_time - *reference.est_time) +
           lap_difference(reference.laps_completed, car.laps_completed) * reference_lap;
}

// By position; equal positions keep their list order.
void sort_by_position(std::vector<SimStandingEntry>& entries) {
    // Only indices are sorted, and the index is the second part of the compared pair, which keeps
    // ties in order although std::sort is not stable. Positions 2, 1, 2 give the order 1, 0, 2,
    // and each entry is then moved exactly once.
    std::vector<std::size_t> order(entries.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return std::pair(entries[a].position, a) < std::pair(entries[b].position, b);
    });
    std::vector<SimStandingEntry> sorted;
    sorted.reserve(entries.size());
    for (std::size_t i : order)
        sorted.push_back(std::move(entries[i]));
    entries = std::move(sorted);
}

// Needs at least one entry, since it reads the front; read_standings calls it with two or more.
// Sorting has to come first, because the leader and both neighbours are found by their place in
// the list.
void add_gaps(std::vector<SimStandingEntry>& entries) {
    sort_by_position(entries);
    std::optional<double> best;
    // The shortest best lap among all entries becomes the reference lap, and
    // default_reference_lap_s stands in while no entry has one.
    for (const auto& entry : entries)
        if (entry.best_lap_time && (!best || *entry.best_lap_time < *best))
            best = entry.best_lap_time;
    double reference_lap = best.value_or(default_reference_lap_s);
    const SimStandingEntry leader = entries.front();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        entries[i].gap_to_leader = gap(entries[i], leader, reference_lap);
        if (i > 0)
            entries[i].gap_ahead = gap(entries[i], entries[i - 1], reference_lap);
        // The next entry's gap_ahead gets this same value in the following round.
        if (i + 1 < entries.size())
            entries[i].gap_behind = gap(entries[i + 1], entries[i], reference_lap);
    }
}

} // namespace

SimStandings read_standings(const SimState& state, std::uint64_t timestamp_ms) {
    SimStandings standings;
    // -1 stands for an unknown player. It differs from 0, so the last rule of is_pace_car then
    // applies to car 0.
    std::int32_t player = state.read<std::int32_t>("PlayerCarIdx").value_or(-1);
    const YamlValue& yaml = state.session_info();
    const YamlValue* drivers = yaml.find_path({"DriverInfo", "Drivers"});
    auto pace_car_idx = int32_of(yaml.find_path({"DriverInfo", "PaceCarIdx"}));
    if (drivers && drivers->kind() == YamlValue::Kind::List) {
        if (drivers->size() > 0)
            shared_memory_log.debug("Total drivers in YAML: {}", drivers->size());
        for (std::size_t i = 0; i < drivers->size(); ++i) {
            const YamlValue& element = *drivers->at(i);
            SimDriverEntry driver;
            driver.car_idx = car_idx_of(element, i);
            driver.id = std::to_string(driver.car_idx);
            driver.user_name = text_of(element, "UserName").value_or("Unknown");
            driver.car_number = text_of(element, "CarNumber").value_or("");
            driver.car_name = text_of(element, "CarScreenName")
                                  .or_else([&] { return text_of(element, "CarPath"); })
                                  .value_or("Unknown Car");
            std::string class_short = text_of(element, "CarClassShortName").value_or("");
            std::string screen_short = text_of(element, "CarScreenNameShort").value_or("");
            // The class name is chosen by preference: short class name, short screen name, then
            // the car name. Blank text counts as missing in the first two, and the text kept from
            // them is trimmed.
            if (!trim(class_short).empty())
                driver.class_name = trim(class_short);
            else if (!trim(screen_short).empty())
                driver.class_name = trim(screen_short);
            else
                driver.class_name = driver.car_name;
            driver.class_color = colour_of(element, "CarClassColor");
            driver.team_name = text_of(element, "TeamName");
            // An empty team name is turned into no team name, so readers have one case to check.
            if (driver.team_name && driver.team_name->empty())
                driver.team_name.reset();
            driver.lic_string = text_of(element, "LicString").value_or("");
            driver.lic_color = colour_of(element, "LicColor");
            driver.irating = int32_of(element.find("IRating")).value_or(0);
            driver.is_player = driver.car_idx == player;
            const YamlValue* spectator = element.find("IsSpectator");
            driver.is_spectator = spectator && spectator->integer() && *spectator->integer() != 0;

            // Needs car_idx and car_name filled in above. It is worked out before the log call so
            // that the first five list elements are logged with the result, pace car or not.
            bool pace_car = is_pace_car(element, driver, pace_car_idx, player);
            if (i < 5) {
                const YamlValue* class_written = element.find("CarClassShortName");
                shared_memory_log.debug(
                    "Driver[{}] CarIdx={} Name='{}' CarName='{}' IsPaceCar={} ClassShortName='{}' ClassID={} "
                    "ClassColor='{}' FinalClass='{}'",
                    i, driver.car_idx, driver.user_name, driver.car_name, pace_car,
                    class_written && class_written->written() ? *class_written->written()
                                                              : std::string_view(),
                    int32_of(element.find("CarClassID")).value_or(0), driver.class_color, driver.class_name);
            }
            if (pace_car) {
                shared_memory_log.debug("Skipping pace car: CarIdx={} Name='{}' CarName='{}'", driver.car_idx,
                                        driver.user_name, driver.car_name);
                continue;
            }
            standings.entries.push_back(standing_entry(state, driver.car_idx, i));
            standings.drivers.push_back(std::move(driver));
        }
    }
    if (standings.entries.size() >= 2)
        add_gaps(standings.entries);
    standings.player_car_idx = int32_of(yaml.find_path({"DriverInfo", "DriverCarIdx"})).value_or(0);
    standings.timestamp_ms = timestamp_ms;
    return standings;
}

} // namespace sim_bridge::adapters::iracing::shared_memory
