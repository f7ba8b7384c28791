// The chat screen's rules for the popup: how urgent a reply reads, which
// priority a coaching reply keeps, what a reply's card carries, and when a
// failed turn is told there.
import { describe, expect, it } from "vitest";
import {
  classifyUrgency,
  coachingToPopupPriority,
  lastAssistantCoachingMeta,
  replyPopupPriority,
  richContentText,
} from "../../src/main/popupPriority";
import { localModelServerMissing, replyPopupNotice, turnFailureNotice } from "../../src/main/replyPopup";
import type { RichBlock } from "../../src/rich/richBlocks";
import { presetCharacters } from "../../src/stores/characters";
import type { ConversationMessage } from "../../src/stores/conversationStore";
import { type AppSettings, defaultSettings } from "../../src/stores/settingsStore";

const text = (content: string): RichBlock => ({ id: "t", type: "text", content, format: "markdown" });
const alert = (variant: string, message: string, title?: string) => ({ id: "a", type: "alert", variant, message, title }) as RichBlock;
const lap = (time: number, lapNumber?: number) => ({ id: "l", type: "lapTime", time, lapNumber }) as RichBlock;
const chart: RichBlock = { id: "c", type: "chart", chartType: "bar", title: "Critical sectors", data: [] };

describe("classifyUrgency", () => {
  it.each<[string, string, RichBlock[] | undefined, string]>([
    ["a yellow flag", "Yellow flag in sector 2, lift.", undefined, "high"],
    ["words in any case", "PIT NOW, box box", undefined, "high"],
    ["an urgent word beats a casual one", "Maybe it is damage from T1.", undefined, "high"],
    ["a suggestion", "Consider a softer rear bar.", undefined, "low"],
    ["a plain gap", "Gap to P3 is 1.4 seconds.", undefined, "normal"],
    ["a warning alert beats its words", "maybe later", [alert("warning", "Tyres warm")], "high"],
    ["an error alert", "", [alert("error", "Engine")], "high"],
    ["an info alert is read for its words", "", [alert("info", "Trend: faster", "For reference")], "low"],
    ["a text block's words", "Here:", [text("Red flag, session stopped")], "high"],
    ["a lap block reads as lap and time", "Your best", [lap(92.456, 4)], "normal"],
    ["a chart's title is not read", "", [chart], "normal"],
  ])("%s", (_, reply, blocks, priority) => {
    expect(classifyUrgency(reply, blocks)).toBe(priority);
  });
});

describe("richContentText", () => {
  it.each<[string, RichBlock[] | undefined, string]>([
    ["no blocks", undefined, ""],
    ["text, alert with and without title, lap with and without number", [text("Box"), alert("info", "Rain", "Radar"), alert("info", "Dry"), lap(92.4561, 7), lap(61.5)], "Box Radar Rain Dry Lap 7 92.456 seconds Lap  61.500 seconds"],
    ["other kinds add nothing", [chart, text(" Gap ")], "Gap"],
  ])("%s", (_, blocks, expected) => {
    expect(richContentText(blocks)).toBe(expected);
  });
});

describe("coaching priority on the popup", () => {
  it.each<[string | undefined, string | undefined]>([
    ["critical", "high"],
    ["important", "high"],
    ["notable", "normal"],
    ["routine", "low"],
    [undefined, undefined],
  ])("%s gives %s", (coaching, popup) => {
    expect(coachingToPopupPriority(coaching)).toBe(popup);
  });

  const message = (role: ConversationMessage["role"], coachingPriority?: string): ConversationMessage => ({
    id: crypto.randomUUID(),
    role,
    channel: "live_coaching",
    content: "",
    timestamp: 1,
    coachingPriority,
  });

  it("reads the last assistant message only, whatever comes after it", () => {
    const messages = [message("assistant", "critical"), message("user", "routine"), message("assistant", "notable"), message("system")];
    expect(lastAssistantCoachingMeta(messages)).toEqual({ coachingPriority: "notable", coachingConfidence: undefined, coachingReason: undefined });
    expect(lastAssistantCoachingMeta([message("user", "critical")])).toBeUndefined();
  });

  it.each<[string, ConversationMessage[], string]>([
    ["a notable coaching reply stays normal whatever its words", [message("user", "notable"), message("assistant", "notable")], "normal"],
    ["a reply without coaching is read for its words", [message("user"), message("assistant")], "high"],
    ["an earlier coaching reply does not count for a later typed one", [message("assistant", "routine"), message("user"), message("assistant")], "high"],
  ])("%s", (_, messages, priority) => {
    expect(replyPopupPriority(messages, "Yellow flag at the chicane", undefined)).toBe(priority);
  });
});

describe("a reply's popup card", () => {
  const vector = presetCharacters[0];
  const settings = (changes: Partial<AppSettings> = {}): AppSettings => ({ ...defaultSettings(), ...changes });
  const notice = (s: AppSettings, hasActiveSession = false, character: typeof vector | undefined = vector) =>
    replyPopupNotice("Gap 1.2 s", [text("Gap 1.2 s")], { messages: [], settings: s, character, hasActiveSession });

  it("carries the blocks, the hide time, the character and its model and policy", () => {
    expect(notice(settings({ popup: { ...defaultSettings().popup, autoHideDuration: 5000 } }))).toEqual({
      content: "Gap 1.2 s",
      options: {
        richContent: [text("Gap 1.2 s")],
        priority: "normal",
        autoDismissMs: 5000,
        characterName: "Vector",
        compactPreview: false,
        runtimeMeta: { modelProvider: "cloud", modelId: "gpt-5-mini", allowProactiveCoaching: true, allowHighPriorityVoice: true },
      },
    });
  });

  it("falls back to 8 s and to Vector, and leaves the footer out when switched off", () => {
    const { options } = notice(settings({ popup: { showRuntimeMetaFooter: false } }), false, undefined);
    expect(options.autoDismissMs).toBe(8000);
    expect(options.characterName).toBe("Vector");
    expect(options).not.toHaveProperty("runtimeMeta");
  });

  it.each<[boolean, AppSettings["raceAssistant"], boolean]>([
    [true, { popupMode: "compact" }, true],
    [true, {}, true],
    [true, { popupMode: "full" }, false],
    [false, { popupMode: "compact" }, false],
  ])("active session %s with %j: compact %s", (active, raceAssistant, compact) => {
    expect(notice(settings({ raceAssistant }), active).options.compactPreview).toBe(compact);
  });
});

describe("a failed turn on the popup", () => {
  it.each<[string, boolean, string | null]>([
    ["error sending request for url (http://localhost:11434/api/chat)", false, localModelServerMissing],
    ["ollama error: model not found", false, localModelServerMissing],
    ["Ollama said no", true, "Error: Ollama said no"],
    ["Not authenticated. Please log in first.", true, "Error: Not authenticated. Please log in first."],
    ["Not authenticated. Please log in first.", false, null],
  ])("%s (popup allowed %s)", (message, allowed, shown) => {
    const notice = turnFailureNotice(message, allowed);
    expect(notice?.content ?? null).toBe(shown);
    if (notice) expect(notice.options).toEqual({ priority: "high", autoDismissMs: 10000 });
  });
});
