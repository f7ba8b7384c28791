/*
 * Parses, prints and orders versions of the form major.minor.patch with an optional pre-release.
 * Parsing strips the outer parts first and then requires three plain numbers, so a value it
 * returns is complete; any deviation gives no value.
 */
#include "desktop/app_context.hpp"

#include <charconv>
#include <fmt/format.h>

namespace desktop {

namespace {
std::optional<std::uint64_t> number(std::string_view text) {
    if (text.empty() || (text.size() > 1 && text.front() == '0'))
        return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}
} // namespace

std::optional<SemanticVersion> SemanticVersion::parse(std::string_view text) {
    if (text.starts_with('v'))
        text.remove_prefix(1);
    // Must come before the search for a dash, because build metadata may contain one: "1.2.3+a-b"
    // is a release, not a pre-release.
    if (auto plus = text.find('+'); plus != std::string_view::npos)
        text = text.substr(0, plus); // build metadata does not order
    SemanticVersion version;
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        version.pre_release = std::string(text.substr(dash + 1));
        if (version.pre_release.empty())
            return std::nullopt;
        text = text.substr(0, dash);
    }
    auto first = text.find('.');
    // Without a first dot this stays npos, so one test below covers both missing dots.
    auto second = first == std::string_view::npos ? first : text.find('.', first + 1);
    if (second == std::string_view::npos)
        return std::nullopt;
    auto major = number(text.substr(0, first));
    auto minor = number(text.substr(first + 1, second - first - 1));
    auto patch = number(text.substr(second + 1));
    if (!major || !minor || !patch)
        return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

// Leaves out a leading "v" and build metadata, since parse does not keep them: "v1.2.3+5" prints
// as "1.2.3".
std::string SemanticVersion::to_string() const {
    if (pre_release.empty())
        return fmt::format("{}.{}.{}", major, minor, patch);
    return fmt::format("{}.{}.{}-{}", major, minor, patch, pre_release);
}

std::strong_ordering SemanticVersion::operator<=>(const SemanticVersion& other) const {
    if (auto order = std::tie(major, minor, patch) <=> std::tie(other.major, other.minor, other.patch);
        order != 0)
        return order;
    // True orders above false, so 1.0.0 compared with 1.0.0-rc gives greater, and two releases
    // with equal numbers are equal.
    if (pre_release.empty() || other.pre_release.empty())
        return pre_release.empty() <=> other.pre_release.empty(); // the release orders after its pre-releases
    return pre_release <=> other.pre_release;
}

} // namespace desktop
