// @vitest-environment jsdom
// The settings' microphone test when the microphone cannot be opened: the
// box says why instead of showing nothing.
import { act } from "react";
import { afterEach, describe, expect, it } from "vitest";
import { MicrophoneTest } from "../../src/settings/MicrophoneTest";
import { button, click, type Rendered, render } from "../support/render";

let view: Rendered | undefined;
afterEach(() => {
  view?.unmount();
  view = undefined;
});

describe("microphone test that cannot open the microphone", () => {
  it.each<[string, Error, string]>([
    ["no microphone at all", new DOMException("Requested device not found", "NotFoundError"), "No input device available"],
    ["a chosen microphone that is gone", new DOMException("Constraints could not be satisfied", "OverconstrainedError"), "No input device available"],
    ["access refused", new DOMException("Permission denied", "NotAllowedError"), "Microphone test failed: Permission denied"],
  ])("%s is told in the box", async (_, failure, told) => {
    Object.defineProperty(navigator, "mediaDevices", { value: { getUserMedia: () => Promise.reject(failure) }, configurable: true });
    view = render(<MicrophoneTest deviceId={null} />);
    click(button(view.container, "Test Microphone"));
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    expect(view.container.querySelector("[data-box=mic-test]")?.textContent).toContain(told);
    expect(button(view.container, "Test Microphone")).toBeTruthy();
  });
});
