// What is read out of a reply: the words the chat shows, without the
// markdown that draws them and without code or rich blocks.
import { describe, expect, it } from "vitest";
import { spokenTextOf } from "../../src/voice/spokenText";

describe("spoken text of a reply", () => {
  it.each<[string, string, string]>([
    ["plain words", "Fuel for fifteen more laps.", "Fuel for fifteen more laps."],
    ["headings and emphasis", "## Fuel\n\nYou have **37.5 L**, about *12 laps* or __so__.", "Fuel\n\nYou have 37.5 L, about 12 laps or so."],
    ["a closed heading and a bold italic", "### Pit window ###\n***Box now***", "Pit window\nBox now"],
    ["a table, row by row as its cells", "| Lap | Time |\n|:---|---:|\n| 1 | **1:58.2** |\n| 2 | 1:57.9 |\n\nFaster.", "Lap, Time\n1, 1:58.2\n2, 1:57.9\n\nFaster."],
    ["a table without outer pipes", "Lap | Time\n--- | ---\n3 | 1:59.0", "Lap, Time\n3, 1:59.0"],
    ["a fenced rich block", 'Your best lap:\n\n```rich:laptime\n{"time": 118.2, "lapNumber": 4}\n```\n\nKeep it up.', "Your best lap:\n\nKeep it up."],
    ["an inline rich block", 'Careful [rich:alert]{"variant":"warning","message":"Yellow"} in sector 2.', "Careful in sector 2."],
    ["a code block", "Run this:\n```python\nprint('#1 | **x**')\n```\nDone.", "Run this:\nDone."],
    ["a code block never closed", "Here:\n~~~\nSELECT *\nFROM laps", "Here:"],
    ["lists and quotes", "- Brake **later**\n* Turn in earlier\n2. Exit flat\n- [x] Tyres\n> Box this lap", "Brake later\nTurn in earlier\nExit flat\nTyres\nBox this lap"],
    ["links, images, tags and addresses", "See [the guide](https://example.com/a_(b)) ![map](m.png)<br>or <https://example.com>.", "See the guide map or https://example.com."],
    ["code spans keep their words", "Open `car_setup.ini` and set `**x**`.", "Open car_setup.ini and set **x**."],
    ["underscores and stars inside words", "the car_setup_file at 2*3", "the car_setup_file at 2*3"],
    ["rules and setext underlines", "Stint one\n=========\n\nfirst\n\n---\n\n* * *\nsecond", "Stint one\n\nfirst\n\nsecond"],
    ["escaped markup and strike-through", "\\*not bold\\* and ~~old~~ new \\# 5", "*not bold* and old new # 5"],
    ["a reply that is only a block", '```rich:chart\n{"data": []}\n```', ""],
  ])("%s", (_, reply, spoken) => {
    expect(spokenTextOf(reply)).toBe(spoken);
  });

  it("leaves none of the markup a voice would read out of a reply that uses it all", () => {
    const reply = [
      "# Race debrief",
      "**Summary:** a _clean_ race.",
      "| Stint | Laps |",
      "|---|---|",
      "| 1 | 12 |",
      '```rich:laptime\n{"time": 118.2}\n```',
      '[rich:alert]{"message":"ok"}',
      "1. **Pit** earlier",
    ].join("\n");
    const spoken = spokenTextOf(reply);
    for (const markup of ["|", "**", "#", "rich:", "`", "_clean_"]) expect(spoken).not.toContain(markup);
    expect(spoken).toBe("Race debrief\nSummary: a clean race.\nStint, Laps\n1, 12\n\nPit earlier");
  });
});
