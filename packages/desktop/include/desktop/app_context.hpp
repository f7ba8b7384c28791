#pragma once
// Everything fixed about an application that the framework builds it from:
// identity, windows, where the pages come from, plugin settings, what the
// pages may call, and the built-in page files.

#include "desktop/page_assets.hpp"
#include "desktop/permissions.hpp"

#include <array>
#include <compare>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace desktop {

struct SemanticVersion {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::string pre_release; // after "-"; a version with one orders before the same without

    static std::optional<SemanticVersion> parse(std::string_view text);
    std::string to_string() const;
    std::strong_ordering operator<=>(const SemanticVersion& other) const;
    bool operator==(const SemanticVersion& other) const = default;
};

struct WindowConfig {
    std::string label;
    std::string url; // a page path such as "index.html" or "/popup.html"
    std::string title;
    int width = 800;
    int height = 600;
    std::optional<int> x;
    std::optional<int> y;
    bool center = false;
    std::optional<int> min_width;
    std::optional<int> min_height;
    std::optional<int> max_width;
    std::optional<int> max_height;
    bool resizable = true;
    bool visible = true;
    bool focus = true; // take the keyboard focus when shown
    bool decorations = true;
    bool transparent = false;
    bool always_on_top = false;
    bool skip_taskbar = false;
};

struct PackageInfo {
    std::string product_name;
    SemanticVersion version;
    std::string package_name;
    std::string description;
    std::string author;
};

// Raw RGBA pixels, row after row.
struct WindowIcon {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
};

struct AppConfig {
    std::string identifier; // "com.example.app": names the single-instance channel and the data folders
    std::vector<WindowConfig> windows;
    // Development builds load the pages from this server instead of the built-in files.
    std::optional<std::string> dev_url;
    // Sent with every built-in page; empty for none.
    std::string content_security_policy;
    nlohmann::json plugins = nlohmann::json::object(); // settings by plugin name
    // Handed to the built-in pages at document start, before their scripts
    // run, as window.__KERBWISE_SETTINGS__; empty for none.
    nlohmann::json page_settings = nlohmann::json::object();
};

struct AppContext {
    AppConfig config;
    PackageInfo package;
    WindowIcon icon;
    PageAssetTable assets;
    // Manifests of the application's own plugins; the framework adds those of its own.
    std::vector<PermissionManifest> manifests;
    std::vector<Capability> capabilities;
};

// The scheme and origin of the built-in pages.
inline constexpr std::string_view page_scheme = "kerbwise";
inline constexpr std::string_view page_origin = "kerbwise://localhost";

} // namespace desktop
