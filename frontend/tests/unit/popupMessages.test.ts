// The popup's messages: how long a card stays, the three-card limit, the
// compact preview, and how the popup page's state follows the events.
import { describe, expect, it } from "vitest";
import { addPopupMessage, estimatePopupDuration, type PopupMessage, type PopupRichBlock, previewTextOf } from "../../src/popup/popupMessage";
import { applyPopupEvent, initialPopupState, type PopupEvent, type PopupState } from "../../src/popup/popupState";
import { buildPopupMessage } from "../../src/popup/usePopupWindow";

const chars = (n: number) => "x".repeat(n);
const message = (id: string, priority?: PopupMessage["priority"], extra: Partial<PopupMessage> = {}): PopupMessage => ({ id, content: id, priority, ...extra });

describe("estimatePopupDuration", () => {
  it.each<[string, string, PopupRichBlock[], number | undefined, number]>([
    ["100 characters", chars(100), [], 8_000, 8_750],
    ["10 characters", chars(10), [], 8_000, 8_000],
    ["10 characters on a 2 s base", chars(10), [], 2_000, 4_000],
    ["10 characters without a base", chars(10), [], 0, 8_000],
    ["2,000 characters", chars(2_000), [], 8_000, 35_000],
    ["blanks around the text", `   ${chars(100)}   `, [], 8_000, 8_750],
    // 50 + 24 (lap time) + 19 (driver "Ann" without a team) + 12 (progress) = 105 characters, 21 words,
    // 6,563 ms of reading, 3 × 350 ms for the blocks and 2,500 ms to settle.
    ["blocks", chars(50), [{ type: "lapTime", time: 92.4 }, { type: "driverCard", name: "Ann" }, { type: "progress" }], 0, 10_113],
    // The headers and all cells joined with blanks ("Lap Time", "1 1:32.1 2 1:31.9") and code cut at 240: 53 words.
    [
      "a table and long code",
      "",
      [{ type: "table", headers: ["Lap", "Time"], rows: [[1, "1:32.1"], [2, "1:31.9"]] }, { type: "code", code: chars(1_000) }],
      1,
      19_763,
    ],
  ])("%s", (_, content, blocks, base, expected) => {
    expect(estimatePopupDuration(content, blocks, base)).toBe(expected);
  });
});

describe("addPopupMessage", () => {
  const ids = (messages: PopupMessage[]) => messages.map((m) => m.id);
  it.each<[string, PopupMessage[], PopupMessage, string[]]>([
    ["room left", [message("M1")], message("M2"), ["M1", "M2"]],
    ["the oldest non-urgent goes", [message("M1", "normal"), message("M2", "high"), message("M3", "normal")], message("M4", "low"), ["M2", "M3", "M4"]],
    ["urgent ones stay before newer normal ones", [message("M1", "high"), message("M2"), message("M3")], message("M4", "high"), ["M1", "M3", "M4"]],
    ["all urgent: the oldest goes", [message("M1", "high"), message("M2", "high"), message("M3", "high")], message("M4", "normal"), ["M2", "M3", "M4"]],
  ])("%s", (_, list, added, expected) => {
    expect(ids(addPopupMessage(list, added))).toEqual(expected);
  });
});

describe("previewTextOf", () => {
  it.each<[string, Pick<PopupMessage, "content" | "richContent">, string]>([
    ["the content", { content: "  Box this lap  " }, "Box this lap"],
    ["the first text block", { content: " ", richContent: [{ type: "alert", title: "A" }, { type: "text", content: "Gap 1.2 s" }] }, "Gap 1.2 s"],
    ["the first alert", { content: "", richContent: [{ type: "alert", title: "Yellow", message: "Sector 2" }] }, "Yellow Sector 2"],
    ["nothing to show", { content: "", richContent: [{ type: "chart", data: [] }] }, "New race insight available."],
  ])("%s", (_, shown, expected) => {
    expect(previewTextOf(shown)).toBe(expected);
  });
});

describe("popup page state", () => {
  function run(events: PopupEvent[], from: PopupState = initialPopupState) {
    const windowActions: string[] = [];
    const timers: { id: string; ms: number }[] = [];
    let state = from;
    for (const event of events) {
      const step = applyPopupEvent(state, event);
      state = step.state;
      if (step.window) windowActions.push(step.window.kind);
      if (step.dismissAfter) timers.push(step.dismissAfter);
    }
    return { state, windowActions, timers };
  }
  const shown = (id: string, extra: Partial<PopupMessage> = {}): PopupEvent => ({ kind: "show-message", message: message(id, "normal", extra) });

  it("shows the window with the first card and hides it when the last card leaves", () => {
    const { state, windowActions, timers } = run([
      shown("a", { autoDismissMs: 5_000 }),
      shown("b", { autoDismissMs: 0 }),
      { kind: "toggle-expanded", id: "a" },
      { kind: "dismiss-message", id: "a" },
      { kind: "dismiss-message", id: "a" }, // the timer of a card already closed
      { kind: "dismiss-message", id: "b" },
    ]);
    expect(windowActions).toEqual(["show", "show", "hide"]);
    expect(timers).toEqual([{ id: "a", ms: 5_000 }]);
    expect(state).toMatchObject({ messages: [], visible: false });
    expect(state.expanded.size).toBe(0);
  });

  it("the end of speech drops the cards that wait for it, and keeps the window for one that does not", () => {
    const kept = run([shown("a"), shown("b", { dismissOnSpeechEnd: false }), { kind: "speech-ended" }]);
    expect(kept.state.messages.map((m) => m.id)).toEqual(["b"]);
    expect(kept.windowActions).toEqual(["show", "show"]);
    const gone = run([shown("a", { dismissOnSpeechEnd: true }), { kind: "speech-ended" }]);
    expect(gone.windowActions).toEqual(["show", "hide"]);
  });

  it("follows clear-all, set-visible and set-position", () => {
    const { state, windowActions } = run([
      shown("a"),
      { kind: "set-visible", visible: false },
      { kind: "set-visible", visible: true },
      { kind: "set-position", position: { x: 300, y: 40 } },
      { kind: "clear-all" },
    ]);
    expect(windowActions).toEqual(["show", "hide", "show", "move", "hide"]);
    expect(state).toMatchObject({ messages: [], visible: false, position: { x: 300, y: 40 } });
  });
});

describe("buildPopupMessage", () => {
  it("uses a given dismissal time as it is, else estimates it from the base", () => {
    expect(buildPopupMessage("m", chars(100), { autoDismissMs: 0 }, 8_000)).toEqual({
      id: "m",
      content: chars(100),
      richContent: undefined,
      priority: "normal",
      autoDismissMs: 0,
      dismissOnSpeechEnd: true,
      characterName: undefined,
      compactPreview: false,
      runtimeMeta: undefined,
    });
    expect(buildPopupMessage("m", chars(100), { priority: "high" }, 12_000)).toMatchObject({ priority: "high", autoDismissMs: 12_000 });
  });
});
