// @vitest-environment jsdom
// The top bar, the bottom bar and the data panel's frame against the real stores.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { startsWindowDrag } from "../../src/platform/dragRegion";
import { BottomBar } from "../../src/shell/BottomBar";
import { levelBars } from "../../src/shell/levelBars";
import { MainLayout } from "../../src/shell/MainLayout";
import { TopBar } from "../../src/shell/TopBar";
import { useCharacterStore } from "../../src/stores/characterStore";
import { presetCharacters } from "../../src/stores/characters";
import { useConversationStore } from "../../src/stores/conversationStore";
import { defaultSettings, useSettingsStore } from "../../src/stores/settingsStore";
import { useUiStore } from "../../src/stores/uiStore";
import { useVoiceStore } from "../../src/stores/voiceStore";
import { button, click, type Rendered, render, step, textsOf } from "../support/render";
import { clearStorage } from "../support/storage";
import { eventually } from "../support/eventually";

let view: Rendered | undefined;
beforeEach(() => {
  useUiStore.setState({ dataPanelOpen: false, dataPanelTab: "live" });
  useCharacterStore.setState({ activeCharacterId: "vector", characters: presetCharacters.map((character) => ({ ...character })) });
  useSettingsStore.setState({ settings: defaultSettings() });
  useConversationStore.setState({ conversations: [], currentConversation: null });
  useVoiceStore.setState({ state: "idle", isRecording: false, lastTranscription: null, audioLevel: 0 });
});
afterEach(() => {
  view?.unmount();
  view = undefined;
  clearStorage();
});

const ui = () => useUiStore.getState();
const menu = () => view!.container.querySelector("[data-quick-character-select]");
const openMenu = () => click(view!.container.querySelector("[data-character-pill]"));

describe("top bar", () => {
  it.each([
    ["Profile", "profile"],
    ["Settings", "settings"],
  ])("%s opens the closed panel on its tab", (name, tab) => {
    view = render(<TopBar />);
    click(button(view.container, name));
    expect([ui().dataPanelOpen, ui().dataPanelTab]).toEqual([true, tab]);
  });

  it("lists only available characters; choosing one makes it active; Manage Characters… opens the Characters tab", () => {
    step(() => useCharacterStore.getState().syncCharacterFromCloud("flint", { isAvailable: false }));
    view = render(<TopBar />);
    openMenu();
    expect(textsOf(menu()!, "[role=menuitemradio]").map((row) => row.replace("cloud", ""))).toEqual(["Vector", "Harbor", "Summit", "Maple", "Ember"]);
    click(button(menu()!, "Maple"));
    expect(useCharacterStore.getState().activeCharacterId).toBe("maple");
    expect(menu()).toBeNull();
    openMenu();
    click(button(menu()!, "Manage Characters…"));
    expect([ui().dataPanelOpen, ui().dataPanelTab, menu()]).toEqual([true, "character", null]);
  });

  it("closes the menu on Escape and on a press outside, not on a press inside", () => {
    view = render(<TopBar />);
    openMenu();
    step(() => menu()!.dispatchEvent(new Event("pointerdown", { bubbles: true })));
    expect(menu()).not.toBeNull();
    step(() => document.body.dispatchEvent(new Event("pointerdown", { bubbles: true })));
    expect(menu()).toBeNull();
    openMenu();
    step(() => document.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" })));
    expect(menu()).toBeNull();
  });

  it("shows the active character's provider and policy, and a plain label without one", () => {
    step(() => useCharacterStore.getState().syncCharacterFromCloud("vector", { model: { provider: "ollama", modelId: "llama3" }, policy: { allowProactiveCoaching: false } }));
    view = render(<TopBar />);
    const pill = () => view!.container.querySelector("[data-character-pill]")!.textContent;
    expect(pill()).toBe("VectorOLLAMAP-Off");
    step(() => useCharacterStore.setState({ activeCharacterId: "gone" }));
    expect(pill()).toBe("Character");
  });

  it("New Chat starts a conversation under the default title; the panel switch toggles", () => {
    view = render(<TopBar />);
    click(button(view.container, "New Chat"));
    expect(useConversationStore.getState().currentConversation?.title).toMatch(/^Chat - /);
    click(button(view.container, "Open panel"));
    expect(ui().dataPanelOpen).toBe(true);
    click(button(view.container, "Close panel"));
    expect(ui().dataPanelOpen).toBe(false);
  });

  it("marks the bar, the brand and the spacer as the window's drag regions, and no button", () => {
    view = render(<TopBar />);
    const regions = Array.from(view.container.querySelectorAll<HTMLElement>("[data-kerbwise-drag-region]"));
    expect(regions.map((region) => region.tagName)).toEqual(["HEADER", "DIV", "DIV"]);
    expect(regions[1].textContent).toBe("KWKerbwise");
    expect(regions[2].hasAttribute("data-top-bar-spacer")).toBe(true);
  });

  it("a press on the open quick-select menu, its heading or its padding included, never moves the window", () => {
    view = render(<TopBar />);
    click(view.container.querySelector<HTMLElement>("[aria-haspopup=menu]")!);
    const menu = view.container.querySelector<HTMLElement>("[data-quick-character-select]")!;
    const pressed: [string, Element][] = [
      ["the menu's own box", menu],
      ["its heading", menu.firstElementChild!],
      ["a character in it", menu.querySelector("[role=menuitem]")!],
    ];
    expect(pressed.map(([where, element]) => [where, startsWindowDrag(element)])).toEqual(pressed.map(([where]) => [where, false]));
    expect(startsWindowDrag(view.container.querySelector("[data-top-bar-spacer]"))).toBe(true);
  });
});

describe("bottom bar", () => {
  const bar = (props: Partial<Parameters<typeof BottomBar>[0]> = {}) =>
    render(<BottomBar isRecording={false} isProcessing={false} toolsExecuting={false} onVoiceHoldStart={() => {}} onVoiceHoldEnd={() => {}} {...props} />);

  it.each([
    ["ShiftLeft", "Shift"],
    ["Ctrl+Shift+R", "Ctrl+Shift+R"],
    ["Space", "␣"],
    ["ControlLeftLeft", "ControlLeft"],
    [null, null],
  ])("shows the push-to-talk key %s as %s", (key, label) => {
    step(() => useSettingsStore.getState().setSettings({ pushToTalkKey: key }));
    view = bar();
    expect(view.container.querySelector("[data-ptt-key]")?.textContent ?? null).toBe(label);
  });

  it("switches voice output off by clearing the voice, and back on with nova whatever was set before", async () => {
    step(() => useSettingsStore.getState().setSettings({ voice: "alloy" }));
    view = bar();
    click(button(view.container, "Disable voice"));
    expect(useSettingsStore.getState().settings.voice).toBeUndefined();
    await eventually(() => expect(JSON.parse(localStorage.getItem("norvella-settings")!).state.settings).not.toHaveProperty("voice"));
    click(button(view.container, "Enable voice"));
    expect(useSettingsStore.getState().settings.voice).toBe("nova");
  });

  it.each([
    [{ isRecording: true, toolsExecuting: true, isProcessing: true }, "Running tools..."],
    [{ isRecording: true, isProcessing: true }, "Thinking..."],
    [{ isRecording: true }, "Listening..."],
    [{}, null],
  ])("with %j the status reads %s", (flags, status) => {
    view = bar(flags);
    expect(view.container.querySelector("[data-activity]")?.textContent ?? null).toBe(status);
  });

  it("offers Stop only when given, and the transcript only while recording", () => {
    step(() => useVoiceStore.setState({ lastTranscription: "box box" }));
    let stopped = 0;
    view = bar({ isRecording: true, onStopClick: () => stopped++ });
    click(button(view.container, "Stop"));
    expect(stopped).toBe(1);
    expect(view.container.querySelector("[data-bottom-transcript]")?.textContent).toBe("box box");
    expect(view.container.querySelectorAll("[data-level-bars]")).toHaveLength(2);
    view.unmount();
    view = bar();
    expect(view.container.querySelector("[data-bottom-transcript]")).toBeNull();
    expect(() => button(view!.container, "Stop")).toThrow();
  });

  it.each([
    [0, 0],
    [0.25, 1],
    [0.5, 2],
    [0.76, 4],
  ])("a level of %s lights %s bars on each side", (level, lit) => {
    const bars = levelBars(level);
    expect(bars.filter((bar) => bar.lit)).toHaveLength(lit);
    // Lit bars are the outer ones.
    expect(bars.map((bar) => bar.lit)).toEqual([0, 1, 2, 3].map((k) => k < lit));
    for (const bar of bars) expect([bar.heightPx, bar.opacity]).toEqual(bar.lit ? [6 + 14 * level, 0.9] : [3, 0.2]);
  });

  it("lights the outer end of each side: left group outer first, right group outer last", () => {
    step(() => useVoiceStore.setState({ audioLevel: 0.3 }));
    view = bar({ isRecording: true });
    const lit = (side: string) => Array.from(view!.container.querySelectorAll<HTMLElement>(`[data-level-bars=${side}] [data-lit]`), (b) => b.dataset.lit);
    expect(lit("left")).toEqual(["true", "true", "false", "false"]);
    expect(lit("right")).toEqual(["false", "false", "true", "true"]);
  });
});

describe("main layout", () => {
  const layout = () =>
    render(
      <MainLayout isRecording={false} isProcessing={false} toolsExecuting={false} onVoiceHoldStart={() => {}} onVoiceHoldEnd={() => {}}>
        <p>chat</p>
      </MainLayout>,
    );
  const resize = (width: number) =>
    step(() => {
      Object.defineProperty(window, "innerWidth", { value: width, configurable: true });
      window.dispatchEvent(new Event("resize"));
    });
  afterEach(() => Object.defineProperty(window, "innerWidth", { value: 1024, configurable: true }));

  it("closes an open panel below 640 px and brings back only the one it closed", () => {
    resize(1024);
    step(() => ui().setDataPanelTab("history"));
    view = layout();
    resize(639);
    expect(ui().dataPanelOpen).toBe(false);
    step(() => ui().setDataPanelOpen(true));
    expect(ui().dataPanelOpen).toBe(false);
    resize(640);
    expect(ui().dataPanelOpen).toBe(true);
    step(() => ui().setDataPanelOpen(false));
    resize(500);
    resize(900);
    expect(ui().dataPanelOpen).toBe(false);
  });

  it("a narrow window at first show closes the panel", () => {
    resize(600);
    step(() => ui().setDataPanelOpen(true));
    view = layout();
    expect(ui().dataPanelOpen).toBe(false);
    resize(1200);
    expect(ui().dataPanelOpen).toBe(true);
  });
});
