// The session the daemon opens from the simulator's session information.

#include "session_from_info.hpp"

#include <gtest/gtest.h>

namespace {

using sim_bridge::SessionKind;

// Three pure conversions are checked with tables and fixed values: a track name is reduced to a
// part fit for an id, a session kind is turned into the stored type, and both come together in the
// session that is built. The time is passed in and not read from a clock, which makes the id and
// the start repeatable.
TEST(TrackPart, KeepsUnicodeLettersDigitsAndUnderscoresUpToThirty) {
    // The limit counts characters after the others have been dropped: "AutodromoNazionaleMonza"
    // has 23, so "GrandPr" fills the 30.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Spa-Francorchamps", "SpaFrancorchamps"},
        {"Circuit de la Sarthe (Le Mans)", "CircuitdelaSartheLeMans"},
        {"N\u00fcrburgring Nordschleife", "N\u00fcrburgringNordschleife"},
        {"Track_1 \u00b2 \u2163 no.5!", "Track_1\u00b2\u2163no5"}, // other and letter numbers count as digits
        {"\u5bcc\u58eb\u30b9\u30d4\u30fc\u30c9\u30a6\u30a7\u30a4",
         "\u5bcc\u58eb\u30b9\u30d4\u30fc\u30c9\u30a6\u30a7\u30a4"},
        {"Autodromo Nazionale Monza - Grand Prix Pits", "AutodromoNazionaleMonzaGrandPr"},
        {std::string(40, 'a'), std::string(30, 'a')},
        {[] {
             std::string umlauts;
             // Each of these letters takes two bytes in UTF-8. The 40 letters are cut to 30, which
             // is 60 bytes; a limit counted in bytes would leave only 15.
             for (int i = 0; i < 40; ++i)
                 umlauts += "\u00fc";
             return umlauts;
         }(),
         [] {
             std::string umlauts;
             for (int i = 0; i < 30; ++i)
                 umlauts += "\u00fc";
             return umlauts;
         }()},
        {"O'Reilly \xFF Raceway", "OReillyRaceway"},
        {"", ""},
        {" -.,'", ""},
    };
    // A byte that is not valid UTF-8, as in the O'Reilly case, is dropped and the rest of the name
    // is still read.
    for (const auto& [name, part] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(telvane::track_part(name), part);
    }
}

TEST(SessionType, FollowsTheSessionKind) {
    // Lone counts as practice, while Testing and Warmup have no type of their own and fall under
    // "other".
    const std::vector<std::pair<SessionKind, std::string_view>> cases = {
        {SessionKind::Practice, "practice"},
        {SessionKind::Qualify, "qualify"},
        {SessionKind::Race, "race"},
        {SessionKind::TimeTrial, "time_trial"},
        {static_cast<SessionKind>(5), "time_trial"},
        {SessionKind::Lone, "practice"},
        {SessionKind::Other, "other"},
        {SessionKind::Testing, "other"},
        {SessionKind::Warmup, "other"},
    };
    for (const auto& [kind, type] : cases)
        EXPECT_EQ(telvane::session_type_for(kind), type) << static_cast<int>(kind);
}

TEST(BuildSession, IdStartAndTrackFromTheInformation) {
    sim_bridge::SimSessionInfo info;
    info.track_name = "Spa-Francorchamps";
    info.track_config = "Grand Prix Pits";
    info.track_length_m = 7004.0f;
    info.session_kind = SessionKind::Race;
    info.has_data = true;
    // The last three digits are milliseconds: the id uses 1781553472 whole seconds, while the
    // start keeps the .120.
    auto now = std::chrono::system_clock::time_point(std::chrono::milliseconds(1781553472120));

    auto session = telvane::build_session_from_info(info, now);
    // The id holds the reduced name without its hyphen; the session's own track name keeps it.
    EXPECT_EQ(session.id, "sess_iracing_SpaFrancorchamps_1781553472");
    EXPECT_EQ(session.sim, activity_store::SimKind::IRacing);
    EXPECT_EQ(session.track_name, "Spa-Francorchamps");
    EXPECT_EQ(session.track_config, "Grand Prix Pits");
    EXPECT_EQ(session.track_length, 7004.0);
    EXPECT_EQ(session.session_type, "race");
    EXPECT_EQ(session.started_at, "2026-06-15T19:57:52.120+00:00");
    EXPECT_EQ(session.ended_at, std::nullopt);
    EXPECT_EQ(session.source, activity_store::ActivitySource::Skimla);
    // The information given here names no car and no display name, so both stay unset and are not
    // filled with empty text.
    EXPECT_EQ(session.car_name, std::nullopt);
    EXPECT_EQ(session.track_display_name, std::nullopt);

    // The same time with the track details taken away shows what the builder does without them.
    info.track_name.clear();
    info.track_config.reset();
    info.track_length_m = 0.0f;
    session = telvane::build_session_from_info(info, now);
    // The empty track part leaves two underscores in a row, so the id keeps its shape.
    EXPECT_EQ(session.id, "sess_iracing__1781553472");
    EXPECT_EQ(session.track_config, std::nullopt);
    // A length of zero is passed on as it is.
    EXPECT_EQ(session.track_length, 0.0);
}

} // namespace
