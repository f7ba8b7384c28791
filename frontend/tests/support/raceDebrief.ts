// A stored conversation as the chat turn leaves it after a race debrief: the
// engineer's reply went through the rich parser, so it carries every kind of
// block, beside a reply with tool steps only, an empty one, a failed turn and
// the live channel's callouts.
import { parseRichContent } from "../../src/rich/parseRichContent";
import type { Conversation, ConversationMessage } from "../../src/stores/conversationStore";

export const serverAvatar = "https://api.norvella.app/avatars/driver-44.svg";
export const foreignAvatar = "https://images.example.com/tracker.png";

const fence = "```";

export const debriefReply = `Here's the **stint recap** from Spa. You lost most time in *Sector 2*.

| Lap | Time | Tyres |
|-----|------|-------|
| 12 | 2:18.412 | Mediums |
| 13 | 2:17.980 | Mediums |

${fence}rich:lap
{"time": 137.98, "lapNumber": 13, "delta": -0.432, "deltaType": "personal_best", "sectors": [41.2, 52.1, 44.68], "sectorDeltas": [-0.21, 0.12, 0], "isPersonalBest": true}
${fence}

${fence}rich:chart
{"chartType": "bar", "title": "Sector losses (s)", "data": [{"label": "S1", "value": 0.21}, {"label": "S2", "value": 0.64, "color": "#EC4899"}, {"label": "S3", "value": 0.1}]}
${fence}

${fence}rich:chart
{"type": "line", "title": "Lap times", "data": [{"label": "L10", "value": 139.2}, {"label": "L11", "value": 138.6}, {"label": "L12", "value": 138.4}, {"label": "L13", "value": 137.98}]}
${fence}

${fence}rich:chart
{"chartType": "area", "title": "Fuel left (L)", "data": [{"label": "L1", "value": 60}, {"label": "L7", "value": 45}, {"label": "L13", "value": 31}]}
${fence}

${fence}rich:chart
{"chartType": "pie", "title": "Time lost by phase", "data": [{"label": "Braking", "value": 45}, {"label": "Apex", "value": 30}, {"label": "Exit", "value": 25}]}
${fence}

${fence}rich:driver
{"name": "Max Keller", "carNumber": 44, "position": 3, "gap": "+1.8s", "iRating": 3120, "safetyRating": "A 3.41", "licenseClass": "A", "team": "Apex Motorsport", "avatar": "${serverAvatar}"}
${fence}

${fence}rich:drivercard
{"name": "Ruben Vos", "carNumber": "7", "position": 4, "iRating": 2890, "licenseClass": "B", "avatar": "${foreignAvatar}"}
${fence}

${fence}rich:alert
{"type": "success", "title": "Fuel target met", "message": "You saved 0.3 L per lap."}
${fence}

${fence}rich:warning
{"title": "Tyre temps", "message": "Front left above 100 °C in Pouhon.", "dismissable": true}
${fence}

[rich:info]{"title": "Weather", "message": "Rain expected in 20 minutes."}

${fence}rich:alert
{"variant": "error", "title": "Track limits", "message": "Two warnings at Raidillon."}
${fence}

${fence}rich:table
{"headers": ["Corner", "Entry", "Exit"], "rows": [["La Source", "-0.05", "+0.12"], ["Pouhon", "+0.31", "+0.08"]], "caption": "Corner deltas vs best"}
${fence}

${fence}rich:buttons
{"buttons": [{"label": "Tell me more", "action": "tell_more", "variant": "primary"}, {"label": "https://example.com/guide", "action": "open_url", "variant": "secondary"}, {"label": "Pit now", "action": "pit_now", "variant": "destructive"}, {"label": "Later", "action": "follow_up"}]}
${fence}`;

// A plain markdown reply (no blocks), so its code goes through the highlighter;
// and what model text must never do: raw HTML, images, script addresses.
export const fuelReply = `Fuel plan for the final stint:

${fence}json
{"fuelPerLap": 2.41, "lapsLeft": 14, "box": false}
${fence}

${fence}
plain text, no language
${fence}

1. Lift and coast into **Les Combes**
2. Short-shift out of La Source

- [x] Brake bias checked
- [ ] Tyre pressures

See [the setup sheet](https://example.com/setup), ~~old plan~~, \`inline code\` and a footnote[^1].

> Stay off the kerbs at the Bus Stop.

<b>raw</b> markup stays text. ![track map](${foreignAvatar}) [run me](javascript:alert(1))

[^1]: Measured over laps 8 to 13.`;

const minute = 60_000;

export function raceDebrief(now: number): Conversation {
  const start = now - 30 * minute;
  const parsed = parseRichContent(debriefReply);
  const at = (minutes: number) => start + minutes * minute;
  const messages: ConversationMessage[] = [
    { id: "ask-stint", role: "user", channel: "general", content: "How did my last stint look?", timestamp: at(1) },
    {
      id: "debrief",
      role: "assistant",
      channel: "general",
      content: parsed.content,
      richContent: parsed.richContent,
      timestamp: at(2),
      characterId: "vector",
      characterName: "Vector",
      toolSteps: [
        { id: "t1", name: "get_lap_history", status: "completed", source: "local" },
        { id: "t2", name: "get_iracing_career_stats", status: "completed", source: "cloud" },
        { id: "t3", name: "get_schema", status: "error", source: "local" },
      ],
    },
    { id: "ask-fuel", role: "user", channel: "general", content: "Fuel for the rest?", timestamp: at(3) },
    { id: "fuel-plan", role: "assistant", channel: "general", content: fuelReply, timestamp: at(4), characterId: "harbor" },
    { id: "ask-gap", role: "user", channel: "general", content: "And the gap to P2?", timestamp: at(5) },
    { id: "no-response", role: "assistant", channel: "general", content: "", timestamp: at(6), characterId: "vector" },
    { id: "ask-radar", role: "user", channel: "general", content: "Check the weather radar.", timestamp: at(7) },
    {
      id: "failed-turn",
      role: "assistant",
      channel: "general",
      content: "Sorry, I encountered an error: The maker's server did not answer in time",
      timestamp: at(8),
      characterId: "vector",
    },
    { id: "voice-notice", role: "system", channel: "general", content: "⚠️ Voice error: no microphone", timestamp: at(9) },
    { id: "coaching-prompt", role: "user", channel: "live_coaching", content: "[COACHING:personal_best] Lap 14 done", timestamp: at(10) },
    {
      id: "lap-recap",
      role: "assistant",
      channel: "live_coaching",
      content: "Lap 14, **2:17.6**. Best of the stint, keep that line through Pouhon.",
      coachingEventType: "personal_best",
      timestamp: at(11),
      characterId: "vector",
    },
    {
      id: "gap-callout",
      role: "assistant",
      channel: "live_coaching",
      content: "Car behind closing, 0.8 s. Defend into Les Combes.",
      coachingEventType: "gap_closing",
      timestamp: at(12),
      characterId: "vector",
    },
  ];
  return { id: "spa-debrief", title: "Chat - Spa debrief", messages, createdAt: start, updatedAt: at(12) };
}
