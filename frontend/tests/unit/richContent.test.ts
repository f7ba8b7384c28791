// The rich parser over the wrapper grammar's edges, and the texts of a lap card.
import { afterEach, describe, expect, it, vi } from "vitest";
import { deltaText, deltaTone, lapTimeText, referenceText } from "../../src/rich/lapTimeText";
import { parseRichContent } from "../../src/rich/parseRichContent";

afterEach(() => vi.restoreAllMocks());

const fence = "```";
const fenced = (kind: string, body: string) => `${fence}rich:${kind}\n${body}\n${fence}`;
const lap = '{"time": 92.456, "lapNumber": 7}';

function parsed(text: string) {
  const warnings: string[] = [];
  vi.spyOn(console, "warn").mockImplementation((first: unknown, ...rest: unknown[]) => {
    warnings.push([first, ...rest.filter((value) => typeof value === "string")].join(" "));
  });
  return { ...parseRichContent(text), warnings };
}

describe("parseRichContent", () => {
  it.each([
    {
      case: "a reply without blocks is kept, trimmed",
      text: "  Box this lap.\n",
      content: "Box this lap.",
      blocks: [],
    },
    {
      case: "a reply of blocks only has no text block",
      text: fenced("lap", lap),
      content: "",
      blocks: [{ id: "block-0", type: "lapTime", time: 92.456, lapNumber: 7 }],
    },
    {
      case: "the remaining text leads as text-main",
      text: `Good lap.\n\n${fenced("laptime", lap)}`,
      content: "Good lap.",
      blocks: [
        { id: "text-main", type: "text", content: "Good lap.", format: "markdown" },
        { id: "block-0", type: "lapTime" },
      ],
    },
    {
      case: "JSON on the kind's own line is not a block",
      text: `${fence}rich:lap ${lap}\n${fence}`,
      content: `${fence}rich:lap ${lap}\n${fence}`,
      blocks: [],
    },
    {
      case: "kinds are case-sensitive: lapTime is unknown",
      text: fenced("lapTime", lap),
      content: fenced("lapTime", lap),
      blocks: [],
      warnings: ["[RichParser] Unknown block type: lapTime"],
    },
    {
      case: "a kind every object inherits is just unknown",
      text: fenced("constructor", "{}"),
      content: fenced("constructor", "{}"),
      blocks: [],
      warnings: ["[RichParser] Unknown block type: constructor"],
    },
    {
      case: "an unknown kind still takes a number: the next block is block-1",
      text: `${fenced("gauge", '{"value": 3}')}\n${fenced("lap", lap)}`,
      content: fenced("gauge", '{"value": 3}'),
      blocks: [
        { id: "text-main", type: "text" },
        { id: "block-1", type: "lapTime" },
      ],
      warnings: ["[RichParser] Unknown block type: gauge"],
    },
    {
      case: "JSON that fails takes no number and stays in the text",
      text: `${fenced("lap", "{time: 1}")}\n${fenced("lap", lap)}`,
      content: fenced("lap", "{time: 1}"),
      blocks: [
        { id: "text-main", type: "text" },
        { id: "block-0", type: "lapTime" },
      ],
      warnings: ["[RichParser] Failed to parse rich block: lap"],
    },
    {
      case: "a JSON value that is not an object fails like bad JSON",
      text: fenced("table", "[1, 2]"),
      content: fenced("table", "[1, 2]"),
      blocks: [],
      warnings: ["[RichParser] Failed to parse rich block: table"],
    },
    {
      case: "a fence inside the JSON ends the body early",
      text: `${fence}rich:alert\n{"message": "use ${fence}code${fence}"}\n${fence}`,
      content: `${fence}rich:alert\n{"message": "use ${fence}code${fence}"}\n${fence}`,
      blocks: [],
      warnings: ["[RichParser] Failed to parse rich block: alert"],
    },
    {
      case: "a rich fence inside an outer code fence is still taken out",
      text: `${fence}markdown\n${fenced("info", '{"message": "x"}')}\n${fence}`,
      content: `${fence}markdown\n\n${fence}`,
      blocks: [
        { id: "text-main", type: "text" },
        { id: "block-0", type: "alert", variant: "info", message: "x" },
      ],
    },
    {
      case: "inline blocks are numbered after every fenced one",
      text: `[rich:info]{"message": "rain"} then\n${fenced("lap", lap)}`,
      content: "then",
      blocks: [
        { id: "text-main", type: "text", content: "then" },
        { id: "block-0", type: "lapTime" },
        { id: "inline-1", type: "alert", variant: "info", message: "rain" },
      ],
    },
    {
      case: "an inline nested object ends at the first brace and fails",
      text: '[rich:driver]{"name": "Max", "car": {"number": 4}}',
      content: '[rich:driver]{"name": "Max", "car": {"number": 4}}',
      blocks: [],
      warnings: ["[RichParser] Failed to parse inline rich: driver"],
    },
    {
      case: "four blank lines left by a block become one",
      text: `Before.\n\n${fenced("lap", lap)}\n\n\nAfter.`,
      content: "Before.\n\nAfter.",
      blocks: [{ id: "text-main" }, { id: "block-0" }],
    },
    {
      case: "alert: the variant from type",
      text: fenced("alert", '{"type": "success", "title": "Saved", "content": "0.3 L a lap", "dismissable": true}'),
      content: "",
      blocks: [{ type: "alert", variant: "success", title: "Saved", message: "0.3 L a lap", dismissible: true }],
    },
    {
      case: "alert: the variant also from variant, as the model's examples write it",
      text: fenced("alert", '{"variant": "warning", "message": "Tyres hot"}'),
      content: "",
      blocks: [{ type: "alert", variant: "warning", message: "Tyres hot" }],
    },
    {
      case: "alert: type wins over variant; unknown values give info",
      text: `${fenced("alert", '{"type": "error", "variant": "success"}')}${fenced("alert", '{"type": "loud", "variant": "odd"}')}`,
      content: "",
      blocks: [
        { type: "alert", variant: "error", message: "" },
        { type: "alert", variant: "info", message: "" },
      ],
    },
    {
      case: "the kind warning decides the variant whatever the object says",
      text: fenced("warning", '{"type": "success", "variant": "error", "message": "Fuel"}'),
      content: "",
      blocks: [{ type: "alert", variant: "warning", message: "Fuel" }],
    },
    {
      case: "chart: the type from chartType, else type, else line; data must be a list",
      text: [
        fenced("chart", '{"chartType": "pie", "type": "bar", "data": []}'),
        fenced("chart", '{"type": "bar", "data": [{"label": "S1", "value": 1}]}'),
        fenced("chart", '{"data": []}'),
        fenced("chart", '{"chartType": "bar", "data": {"S1": 1}}'),
      ].join("\n"),
      content: fenced("chart", '{"chartType": "bar", "data": {"S1": 1}}'),
      blocks: [
        { id: "text-main" },
        { id: "block-0", chartType: "pie" },
        { id: "block-1", chartType: "bar", data: [{ label: "S1", value: 1 }] },
        { id: "block-2", chartType: "line" },
      ],
    },
    {
      case: "required fields: a number time, a non-empty name, headers and rows",
      text: [fenced("lap", '{"time": "1:32"}'), fenced("driver", '{"name": ""}'), fenced("table", '{"headers": ["A"]}')].join("\n"),
      content: [fenced("lap", '{"time": "1:32"}'), fenced("driver", '{"name": ""}'), fenced("table", '{"headers": ["A"]}')].join("\n"),
      blocks: [],
    },
    {
      case: "buttons: ids by index, default variant and layout; actions is the same kind",
      text: fenced("actions", '{"buttons": [{"label": "More", "action": "tell_more"}, {"id": "pit", "label": "Pit", "action": "pit_now", "variant": "destructive"}]}'),
      content: "",
      blocks: [
        {
          type: "buttons",
          layout: "horizontal",
          buttons: [
            { id: "btn-0", label: "More", action: "tell_more", variant: "default" },
            { id: "pit", label: "Pit", action: "pit_now", variant: "destructive" },
          ],
        },
      ],
    },
  ])("$case", ({ text, content, blocks, warnings = [] }) => {
    const result = parsed(text);
    expect(result.content).toBe(content);
    expect(result.richContent).toHaveLength(blocks.length);
    result.richContent.forEach((block, index) => expect(block).toMatchObject(blocks[index]));
    expect(result.hasRichContent).toBe(blocks.length > 0);
    expect(result.warnings).toEqual(warnings);
  });
});

describe("lap card texts", () => {
  it.each([
    [92.456, "1:32.456"],
    [65.2, "1:05.200"],
    [59.9996, "1:00.000"],
    [0, "--:--:---"],
    [-3, "--:--:---"],
  ])("lap time %s reads %s", (seconds, text) => expect(lapTimeText(seconds)).toBe(text));

  it.each([
    [0.123, "+0.123", "loss"],
    [-0.5, "-0.500", "gain"],
    [0, "+0.000", "even"],
  ])("delta %s reads %s (%s)", (seconds, text, tone) => {
    expect(deltaText(seconds)).toBe(text);
    expect(deltaTone(seconds)).toBe(tone);
  });

  it("names the reference with its first underscore as a space", () => {
    expect(referenceText("personal_best")).toBe("vs personal best");
    expect(referenceText("session_best_lap")).toBe("vs session best_lap");
  });
});
