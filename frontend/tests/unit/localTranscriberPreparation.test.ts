// @vitest-environment jsdom
// The voice hook prepares the local transcriber with the chosen model at
// mount and at every change of the provider or the model, until it is
// ready once; a failure is tried again at the next change.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { type AppSettings, defaultSettings, useSettingsStore } from "../../src/stores/settingsStore";
import { useVoice } from "../../src/voice/useVoice";
import { type FakeBridgeControl, installFakeBridge } from "../support/fakeBridge";
import { acting, renderHook } from "../support/renderHook";
import { clearStorage } from "../support/storage";

describe("local transcriber preparation", () => {
  let bridge: FakeBridgeControl;
  const prepared = () => bridge.calls.filter((call) => call.name === "init_local_transcriber").map((call) => call.args);
  const change = (settings: Partial<AppSettings>) => acting(async () => useSettingsStore.getState().setSettings(settings));

  beforeEach(() => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    bridge = installFakeBridge(window, {
      commands: {
        init_local_transcriber: [
          { error: 'Speech model "tiny" is not downloaded: download it in the voice settings' },
          { value: null },
        ],
        set_input_device: { value: null },
      },
    });
  });
  afterEach(() => {
    vi.restoreAllMocks();
    clearStorage();
  });

  it("prepares the chosen model, again after a failure at the next change, and not once it is ready", async () => {
    useSettingsStore.getState().setSettings({ ...defaultSettings(), sttProvider: "local", whisperModel: "tiny" });
    const hook = await renderHook(() => useVoice());
    await vi.waitFor(() => expect(prepared()).toEqual([{ modelName: "tiny" }]));
    await change({ whisperModel: "base" });
    await vi.waitFor(() => expect(prepared()).toEqual([{ modelName: "tiny" }, { modelName: "base" }]));
    await change({ whisperModel: "small" });
    await change({ sttProvider: "cloud" });
    await change({ sttProvider: "local" });
    expect(prepared()).toHaveLength(2);
    await hook.unmount();
  });

  it("prepares nothing while the cloud recognises speech", async () => {
    useSettingsStore.getState().setSettings({ ...defaultSettings(), sttProvider: "cloud", whisperModel: "tiny" });
    const hook = await renderHook(() => useVoice());
    await change({ whisperModel: "base" });
    expect(prepared()).toEqual([]);
    await hook.unmount();
  });
});
