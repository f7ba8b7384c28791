// @vitest-environment jsdom
// Drawing rich blocks from what the model wrote (wrong shapes included),
// markdown with its highlighting and safety rules, and the rich buttons.
import { act, createElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import Markdown from "react-markdown";
import remarkGfm from "remark-gfm";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { loadMarkdownRenderer, MarkdownContent } from "../../src/chat/MarkdownContent";
import { isPlainParagraph } from "../../src/chat/MarkdownRenderer";
import { chartColour } from "../../src/rich/ChartBlockView";
import { RichContent } from "../../src/rich/RichContent";
import type { RichBlock, RichButton } from "../../src/rich/richBlocks";
import { useRichButtonAction } from "../../src/rich/useRichButtonAction";
import { useConversationStore } from "../../src/stores/conversationStore";
import { installFakeBridge } from "../support/fakeBridge";
import { hostileReplies } from "../support/hostileReplies";
import { button, click, type Rendered, render } from "../support/render";
import { eventually } from "../support/eventually";

let view: Rendered | undefined;
// The renderer loads on its own in the page; here, once before the views draw.
beforeAll(async () => {
  await loadMarkdownRenderer();
});
afterEach(() => {
  view?.unmount();
  view = undefined;
  vi.restoreAllMocks();
});

// Blocks as they come back from storage: any shape at all.
const drawn = (...blocks: unknown[]) => {
  view = render(<RichContent blocks={blocks as RichBlock[]} />);
  return view.container.querySelector(".rich-content")!;
};

describe("rich blocks", () => {
  it("a line or area chart of one point draws only its title", () => {
    const content = drawn(
      { id: "a", type: "chart", chartType: "line", title: "Pace", data: [{ label: "L1", value: 90 }] },
      { id: "b", type: "chart", chartType: "area", title: "Fuel", data: [{ value: 60 }] },
    );
    expect(Array.from(content.children, (chart) => chart.textContent)).toEqual(["Pace", "Fuel"]);
    expect(content.querySelectorAll("svg")).toHaveLength(0);
  });

  it("places line points by the formula, with a flat range counted as 1", () => {
    const points = (data: unknown[]) => {
      const content = drawn({ id: "a", type: "chart", chartType: "line", data });
      const line = content.querySelector("polyline")!.getAttribute("points");
      view!.unmount();
      view = undefined;
      return line;
    };
    expect(points([{ value: 10 }, { value: 20 }, { value: 15 }])).toBe("10,110 50,10 90,60");
    expect(points([{ value: 5 }, { value: 5 }])).toBe("10,110 90,110");
  });

  it("draws pie slices clockwise from twelve o'clock, a whole as a full circle", () => {
    const content = drawn(
      { id: "a", type: "chart", chartType: "pie", data: [{ label: "A", value: 3 }, { label: "B", value: 1 }] },
      { id: "b", type: "chart", chartType: "pie", data: [{ label: "All", value: 7 }] },
    );
    const [split, whole] = Array.from(content.querySelectorAll("[data-chart=pie] > svg"));
    const paths = Array.from(split.querySelectorAll("path"), (path) => path.getAttribute("d"));
    expect(paths[0]).toMatch(/^M 40 40 L 40(\.0+\d*)? 5 A 35 35 0 1 1 5 40(\.0+\d*)? Z$/);
    expect(Array.from(split.querySelectorAll("path"), (path) => path.getAttribute("fill"))).toEqual(["#8B5CF6", "#EC4899"]);
    expect(whole.querySelectorAll("circle")).toHaveLength(1);
  });

  it.each([
    ["#EC4899", "#EC4899"],
    ["rgb(20, 184, 166)", "rgb(20, 184, 166)"],
    ["teal", "teal"],
    ["url(https://tracker.example.com/x.svg#a)", chartColour],
    ['red" onload="alert(1)', chartColour],
    [7, chartColour],
  ])("a point colour %j reaches the drawing as %s", (color, fill) => {
    const content = drawn({ id: "a", type: "chart", chartType: "bar", data: [{ label: "S1", value: 1, color }] });
    expect(content.querySelector("rect")!.getAttribute("fill")).toBe(fill);
  });

  it("leaves out fields of the wrong shape and keeps drawing the rest", () => {
    const content = drawn(
      { id: "a", type: "lapTime", time: 0, delta: "fast", sectors: ["x", 40.1], sectorDeltas: [{}, -0.2], deltaType: 5 },
      { id: "b", type: "table", headers: "Corner", rows: [["Pouhon", { entry: 1 }, 0.3], "junk"] },
      { id: "c", type: "driverCard", name: "Max", licenseClass: 5, iRating: "high", position: 3 },
      { id: "d", type: "buttons", buttons: [{ label: {} }, null, { label: "Box", action: "pit_now", variant: "toString" }], layout: "constructor" },
      { id: "e", type: "chart", chartType: "bar", data: [{ label: "S1", value: "1" }, { label: {}, value: 2 }] },
    );
    expect(content.querySelector("[data-lap-time]")!.textContent).toBe("--:--:---");
    expect(content.querySelector("[data-delta]")).toBeNull();
    expect(Array.from(content.querySelectorAll("[data-sector]"), (chip) => chip.textContent)).toEqual(["S1", "S240.100-0.200"]);
    expect(content.querySelector("[data-block=lapTime]")!.textContent).not.toContain("vs");
    expect(content.querySelector("[data-block=table] thead")).toBeNull();
    expect(Array.from(content.querySelectorAll("[data-block=table] td"), (cell) => cell.textContent)).toEqual(["Pouhon", "", "0.3"]);
    expect(content.querySelector("[data-block=driverCard]")!.textContent).toBe("P3Max");
    expect(Array.from(content.querySelectorAll("[data-block=buttons] button"), (b) => [b.textContent, b.className.includes("border")])).toEqual([
      ["Box", true],
    ]);
    expect(content.querySelectorAll("[data-chart=bar] rect")).toHaveLength(1);
  });

  it("skips a block of an unknown type with a warning", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const content = drawn({ id: "a", type: "gauge", value: 3 }, { id: "b", type: "alert", variant: "info", message: "Rain" });
    expect(content.textContent).toBe("Rain");
    expect(warn).toHaveBeenCalledWith("Unknown rich content block type:", { id: "a", type: "gauge", value: 3 });
  });

  it.each([
    ["https://api.norvella.app/avatars/7.png", "https://api.norvella.app/avatars/7.png"],
    ["https://images.example.com/7.png", null],
    ["http://api.norvella.app/avatars/7.png", null],
    ["https://api.norvella.app.example.com/7.png", null],
    ["/characters/vector.svg", null],
  ])("a driver picture at %s is shown from %s", (avatar, shown) => {
    const content = drawn({ id: "a", type: "driverCard", name: "Max", position: 2, avatar });
    expect(content.querySelector("img")?.getAttribute("src") ?? null).toBe(shown);
    if (!shown) expect(content.textContent).toBe("P2Max");
  });

  it("colours the licence badge by its first letter", () => {
    const content = drawn(
      ...["rookie", "D", "c", "B 3.2", "A", "Pro", "W"].map((licenseClass, index) => ({ id: `${index}`, type: "driverCard", name: "N", licenseClass })),
    );
    expect(Array.from(content.querySelectorAll<HTMLElement>("[data-licence]"), (badge) => `${badge.dataset.licence} ${badge.className.match(/bg-\w+(-\d+)?/)![0]}`)).toEqual([
      "R bg-red-600",
      "D bg-orange-500",
      "C bg-yellow-500",
      "B bg-green-600",
      "A bg-blue-600",
      "P bg-black",
      "W bg-gray-500",
    ]);
  });

  it("a dismissible alert goes away for the life of the view, others have no close button", () => {
    const content = drawn(
      { id: "a", type: "alert", variant: "warning", title: "Tyres", message: "Hot", dismissible: true },
      { id: "b", type: "alert", variant: "success", message: "Saved" },
    );
    click(button(content, "Dismiss"));
    expect(Array.from(content.querySelectorAll<HTMLElement>("[data-block=alert]"), (alert) => alert.dataset.variant)).toEqual(["success"]);
  });

  it("draws text blocks as markdown without highlighting", () => {
    const content = drawn({ id: "text-main", type: "text", content: "Fuel:\n\n```json\n{\"laps\": 3}\n```", format: "markdown" });
    expect(content.querySelector("code")!.className).toContain("language-json");
    expect(content.querySelectorAll("code span")).toHaveLength(0);
  });
});

describe("markdown content", () => {
  const fenced = (info: string) => `\`\`\`${info}\nSELECT lap FROM laps WHERE valid = 1;\n\`\`\``;
  it.each([
    ["sql", true],
    ["json", true],
    ["", false],
    ["rich:chart", false],
    ["no-highlight", false],
    ["brainfuck", false],
  ])("a fence with the info string %j is highlighted: %s", (info, highlighted) => {
    view = render(<MarkdownContent content={fenced(info)} />);
    const code = view.container.querySelector("pre code")!;
    expect(code.querySelectorAll("[class^=hljs-]").length > 0).toBe(highlighted);
    expect(code.textContent).toBe("SELECT lap FROM laps WHERE valid = 1;\n");
  });

  it("draws one text alike wherever and however often it is drawn, highlighted only where asked", () => {
    const text = fenced("sql");
    view = render(
      <>
        <MarkdownContent content={text} />
        <MarkdownContent content={"**Box** this lap"} />
        <MarkdownContent content={text} highlight={false} />
        <MarkdownContent content={text} />
      </>,
    );
    const codes = Array.from(view.container.querySelectorAll("pre code"));
    expect(codes.map((code) => code.querySelectorAll("[class^=hljs-]").length > 0)).toEqual([true, false, true]);
    expect(codes.map((code) => code.textContent)).toEqual(Array(3).fill("SELECT lap FROM laps WHERE valid = 1;\n"));
    expect(view.container.querySelector("strong")?.textContent).toBe("Box");
  });

  // Drawn without parsing only where the parser itself makes one paragraph of the very text.
  it.each([
    ["Clean lap, carry that exit out of La Source.", true],
    ["Box this lap: 2:18.4, fuel for 12 laps (3.1 l a lap), +0.3 s to P2.", true],
    ["Gap to P2 is 1.4 s - push now!", false],
    ["You're 0.2 s up on your best; keep it tidy at Eau Rouge", true],
    ["**Box** this lap", false],
    ["Lap 12 done\nFuel is fine", false],
    ["1. Brake later", false],
    ["12) Lift at Pouhon", false],
    ["1999 was a good year", true],
    ["- lift earlier", false],
    ["+0.3 s", false],
    ["=== flag ===", false],
    ["    indented", false],
    ["trailing space ", false],
    ["see www.example.com", false],
    ["mail d@example.com", false],
    ["https://example.com", false],
    ["a &amp; b", false],
    ["a \\ b", false],
    ["~~gone~~", false],
    ["a | b", false],
    ["", false],
  ])("%j is drawn without parsing: %s", (text, plain) => {
    expect(isPlainParagraph(text)).toBe(plain);
    if (!plain) return;
    const parsed = document.createElement("div");
    parsed.innerHTML = renderToStaticMarkup(createElement(Markdown, { remarkPlugins: [remarkGfm] }, text));
    const paragraph = document.createElement("p");
    paragraph.textContent = text;
    expect(parsed.innerHTML).toBe(paragraph.outerHTML);
    view = render(<MarkdownContent content={text} />);
    expect(view.container.querySelector(".markdown-content")!.innerHTML).toBe(`<p class="mb-2 last:mb-0">${paragraph.innerHTML}</p>`);
  });

  it("opens links outside, keeps in-page anchors, drops script addresses, and never renders HTML or images", () => {
    view = render(
      <MarkdownContent content={'[setup](https://example.com/s) [x](javascript:alert(1)) note[^1] <img src=x onerror="alert(1)"> ![map](https://example.com/m.png)\n\n[^1]: lap 8'} />,
    );
    const links = Array.from(view.container.querySelectorAll("a"), (a) => [a.textContent, a.getAttribute("href"), a.getAttribute("target"), a.getAttribute("rel")]);
    expect(links[0]).toEqual(["setup", "https://example.com/s", "_blank", "noopener noreferrer"]);
    expect(links[1][1]).toMatch(/^#/);
    expect(links[1][2]).toBeNull();
    expect(links.map((link) => link[0])).not.toContain("x");
    expect(view.container.textContent).toContain("setup x note");
    expect(view.container.querySelectorAll("img")).toHaveLength(0);
    expect(view.container.textContent).toContain('<img src=x onerror="alert(1)">');
    expect(view.container.textContent).toContain("[map]");
  });
});

describe("markdown beyond its bounds", () => {
  const { deepQuote, deepList, longTable, oneLine } = hostileReplies;
  // What the text draws as: plain, or the count of elements of the tag.
  it.each<[string, string, "plain" | [string, number]]>([
    ["a block quote nested 20,000 deep", deepQuote(20_000), "plain"],
    ["a block quote nested 16 deep", deepQuote(16), ["blockquote", 16]],
    ["a list nested 40 deep", deepList(40), "plain"],
    ["a list nested 8 deep", deepList(8), ["li", 8]],
    ["a table of 2,000 rows", longTable(2_000), "plain"],
    ["a table of 40 rows", longTable(40), ["tr", 41]],
    ["one line of 1 MB marked up word by word", oneLine(1_000_000), "plain"],
    ["a line of 3,400 characters marked up word by word", oneLine(3_400), ["strong", 100]],
  ])("%s", (_, text, drawn) => {
    view = render(<MarkdownContent content={text} />);
    const content = view.container.querySelector(".markdown-content")!;
    if (drawn === "plain") {
      expect(content.children).toHaveLength(0);
      expect(content.textContent).toBe(text);
    } else {
      expect(content.querySelectorAll(drawn[0])).toHaveLength(drawn[1]);
    }
  });
});

describe("markdown before its renderer has loaded", () => {
  it("shows the text as it stands, then as markdown once the renderer is there", async () => {
    vi.resetModules();
    const fresh = await import("../../src/chat/MarkdownContent");
    view = render(<fresh.MarkdownContent content={"**Box** this lap"} />);
    expect(view.container.textContent).toBe("**Box** this lap");
    expect(view.container.querySelector("strong")).toBeNull();
    await act(async () => {
      await fresh.loadMarkdownRenderer();
    });
    expect(view.container.querySelector("strong")?.textContent).toBe("Box");
    expect(view.container.textContent).toBe("Box this lap");
  });
});

describe("rich button actions", () => {
  let bridge: ReturnType<typeof installFakeBridge>;
  let press: (button: RichButton) => void;
  beforeEach(() => {
    bridge = installFakeBridge(window, { commands: { "plugin:shell|open": [{ value: null }, { error: "Refused to open the address" }] } });
    useConversationStore.setState({ conversations: [], currentConversation: null });
    function Probe() {
      press = useRichButtonAction();
      return null;
    }
    view = render(<Probe />);
  });
  const clicked = (action: string, label = "Tell me more"): RichButton => ({ id: "b", label, action, variant: "default" });

  it.each(["send_message", "tell_more", "ask", "follow_up"])("%s adds the label as the driver's message, starting no turn", (action) => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    press(clicked(action));
    expect(useConversationStore.getState().currentConversation).toBeNull();
    useConversationStore.getState().createNewConversation();
    vi.spyOn(Date, "now").mockReturnValue(4242);
    press(clicked(action));
    expect(useConversationStore.getState().currentConversation!.messages).toEqual([
      { id: expect.stringMatching(/^[0-9a-f-]{36}$/), role: "user", channel: "general", content: "Tell me more", timestamp: 4242 },
    ]);
    expect(bridge.calls).toEqual([]);
  });

  it("open_url hands the label to the shell, and a refusal is only logged", async () => {
    const logged = vi.spyOn(console, "log").mockImplementation(() => {});
    const failed = vi.spyOn(console, "error").mockImplementation(() => {});
    press(clicked("open_url", "https://example.com/guide"));
    press(clicked("open_url", "not an address"));
    await eventually(() => expect(failed).toHaveBeenCalledWith("[RichContent] Failed to open URL:", "Refused to open the address"));
    expect(bridge.calls).toEqual([
      { name: "plugin:shell|open", args: { path: "https://example.com/guide" } },
      { name: "plugin:shell|open", args: { path: "not an address" } },
    ]);
    expect(logged).toHaveBeenCalledWith("[RichContent] Button clicked:", "open_url", expect.objectContaining({ label: "not an address" }));
  });

  it("any other action only warns", () => {
    vi.spyOn(console, "log").mockImplementation(() => {});
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    useConversationStore.getState().createNewConversation();
    press(clicked("pit_now", "Box now"));
    expect(warn).toHaveBeenCalledWith("[RichContent] Unhandled button action: pit_now");
    expect(useConversationStore.getState().currentConversation!.messages).toEqual([]);
    expect(bridge.calls).toEqual([]);
  });
});
