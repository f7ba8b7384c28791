// Which of the page's animations are parted from their element at a sweep:
// those that can show nothing more, and no other.
import { describe, expect, it } from "vitest";
import { type Animatable, installAnimationRelease, releaseSweepIntervalMs, type SweepTimers } from "../../src/platform/animationRelease";

interface Started {
  animation: Animation;
  element: { isConnected: boolean };
}

function stage() {
  const sweeps: (() => void)[] = [];
  let running = 0;
  const timers: SweepTimers = {
    setInterval: (sweep, ms) => {
      expect(ms).toBe(releaseSweepIntervalMs);
      sweeps.push(sweep);
      running++;
      return sweeps.length - 1;
    },
    clearInterval: () => void running--,
  };
  const started: Started[] = [];
  const prototype: Animatable = {
    animate(this: Element) {
      const element = { isConnected: true };
      const animation = { playState: "running", replaceState: "active", effect: { target: element } } as unknown as Animation;
      started.push({ animation, element });
      return animation;
    },
  };
  const uninstall = installAnimationRelease(prototype, timers);
  const start = () => prototype.animate.call({} as Element, [{ opacity: 0 }, { opacity: 1 }]);
  const sweep = () => sweeps.forEach((run) => run());
  return { start, sweep, started, uninstall, running: () => running };
}

describe("animation release", () => {
  it.each([
    ["runs, its element shown", "running", "active", true, false],
    ["is paused, its element shown", "paused", "active", true, false],
    ["ended and holds its last frame on a shown element", "finished", "active", true, false],
    ["ended, its element gone", "finished", "active", false, true],
    ["repeats for ever, its element gone", "running", "active", false, true],
    ["is paused, its element gone", "paused", "active", false, true],
    ["was cancelled, its element shown", "idle", "active", true, true],
    ["was replaced by a newer one, its element shown", "finished", "removed", true, true],
  ])("an animation that %s is parted from its element: %s", (_, playState, replaceState, connected, released) => {
    const { start, sweep, started } = stage();
    const animation = start();
    Object.assign(animation, { playState, replaceState });
    started[0].element.isConnected = connected;
    sweep();
    expect(animation.effect === null).toBe(released);
  });

  it("looks again at what it kept, and sweeps only while it holds animations", () => {
    const { start, sweep, started, running } = stage();
    const animation = start();
    expect(running()).toBe(1);
    sweep();
    expect(animation.effect).not.toBeNull();
    started[0].element.isConnected = false;
    sweep();
    expect(animation.effect).toBeNull();
    expect(running()).toBe(0);
    start();
    expect(running()).toBe(1);
  });

  it("gives the prototype its own animate back", () => {
    const { uninstall, start, started } = stage();
    uninstall();
    start();
    expect(started).toHaveLength(1);
  });
});
