#pragma once
// The scripted drive's language: one command per line, `#` starts a comment,
// values with blanks go in double quotes. Durations are "250ms", "2s" or plain
// seconds ("1.5").
//
//   session [track=NAME] [config=NAME] [length="6.93 km"] [track_id=N]
//           [city=NAME] [country=NAME] [incident_limit=TEXT] [name="RACE"]
//           [cars=N] [player=N] [sectors=N]   (re)write the session information
//   session file=PATH                 write the file's text as it stands as the session information
//   pace lap=SECONDS [wall=DURATION] [corners=N]
//                                     one lap counts SECONDS of simulator time
//                                     and takes DURATION of real time; with N
//                                     corners the car brakes into N corners evenly
//                                     spaced round the lap (none: flat out all lap)
//   wait DURATION                     let time pass (the car keeps driving)
//   laps N                            drive until N more laps are completed
//   sector N                          drive until the car enters sector N (1 is the start line)
//   incident [N]                      the incident count rises by N (1)
//   position N                        the player moves to position N
//   pit enter | pit exit              onto pit road and into the pit box, and out
//   flag NAME...                      the session flags: green, yellow, yellow_waving,
//                                     checkered, red, white, blue, ten_to_go,
//                                     one_lap_to_green, green_held, none, or 0xHEX
//   spin [DURATION]                   the car turns once about itself against its
//                                     travel over DURATION (250ms), 1.5 g of lateral load
//   offtrack [DURATION]               off track for DURATION (500ms): the lap no longer counts
//   set NAME=VALUE...                 hold variables at these values from now on
//   disconnect | connect              clear or set the connected status
//   freeze DURATION                   write no ticks for DURATION, status still set
//   version N                         the header's version
//   cut BYTES                         cut the memory to BYTES under its readers, layout
//                                     unchanged; ticks go on in what is left of it
//   restore                           grow a cut memory back and write all of it again
//   replace BYTES                     a new memory of BYTES under the same name
//   hold                              keep driving until stopped
//   quit                              end at once
//
// The script ends after its last command (and one more tick), or at quit; the
// emulator then removes its objects.

#include "iracing_emulator/session_yaml.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace iracing_emulator {

namespace drive {
struct Session {
    SessionDescription description;
    std::optional<std::string> text; // written as it stands instead of the description
};
struct Pace {
    double lap_time_s;
    std::optional<double> wall_s; // the lap time itself when absent
    std::int32_t corners = 0;
};
struct Wait {
    double wall_s;
};
struct Laps {
    std::int32_t count;
};
struct Sector {
    std::int32_t sector;
};
struct Incident {
    std::int32_t count;
};
struct Position {
    std::int32_t position;
};
struct Pit {
    bool enter;
};
struct Flag {
    std::uint32_t flags;
};
struct Spin {
    double wall_s;
};
struct OffTrack {
    double wall_s;
};
struct Set {
    std::vector<std::pair<std::string, double>> values;
};
struct Connected {
    bool connected;
};
struct Freeze {
    double wall_s;
};
struct Version {
    std::int32_t version;
};
struct Cut {
    std::size_t bytes;
};
struct Restore {};
struct Replace {
    std::size_t bytes;
};
struct Hold {};
struct Quit {};

using Command = std::variant<Session, Pace, Wait, Laps, Sector, Incident, Position, Pit, Flag, Spin, OffTrack,
                             Set, Connected, Freeze, Version, Cut, Restore, Replace, Hold, Quit>;
} // namespace drive

struct DriveStep {
    std::size_t line; // from 1
    std::string text; // the line as written, comment and blanks removed
    drive::Command command;
};

using DriveScript = std::vector<DriveStep>;

// The error names the line: "line 3: unknown command `foo`".
std::expected<DriveScript, std::string> parse_drive_script(std::string_view text);

// What the emulator drives when it is given no script: laps at Spa until stopped.
std::string_view demo_drive_script();

} // namespace iracing_emulator
