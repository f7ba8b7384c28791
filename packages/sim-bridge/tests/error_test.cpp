/*
 * Checks the display text of each error kind against a table of expected strings. The full texts
 * are spelled out, so a prefix that slips to another kind shows up as a mismatch. An empty message
 * leaves the bare prefix, and the last kind adds none.
 */
#include "sim_bridge/error.hpp"

#include <gtest/gtest.h>

namespace {

using sim_bridge::SimBridgeError;
using Kind = SimBridgeError::Kind;

TEST(SimBridgeError, DisplayTextIsThePrefixThenTheMessage) {
    struct Case {
        Kind kind;
        std::string message;
        std::string text;
    };
    const std::vector<Case> cases = {
        {Kind::NotConnected, "No iRacing connection", "Not connected: No iRacing connection"},
        {Kind::UnsupportedPlatform, "m", "Unsupported platform: m"},
        {Kind::FeatureUnavailable, "m", "Feature unavailable: m"},
        {Kind::ParseError, "m", "Parse error: m"},
        {Kind::Timeout, "", "Timeout: "},
        {Kind::AdapterUnavailable, "m", "Adapter unavailable: m"},
        {Kind::SimulatorError, "m", "Simulator error: m"},
        {Kind::InternalError, "m", "Internal error: m"},
        {Kind::Other, "", ""},
        {Kind::Other, "x", "x"},
    };
    for (const auto& c : cases) {
        SimBridgeError error(c.kind, c.message);
        EXPECT_EQ(error.to_string(), c.text);
        // Formatting through fmt must give the same text as to_string(), as log lines and messages
        // may use either.
        EXPECT_EQ(fmt::format("{}", error), c.text);
    }
}

} // namespace
