// Which of the page's animation effects are parted from their element at a
// sweep, for both ways the page makes an animation: those whose element was
// in the page and left it, and no other.
import { describe, expect, it } from "vitest";
import { type AnimationScope, installAnimationRelease, releaseSweepIntervalMs, type SweepTimers } from "../../src/platform/animationRelease";

type FakeElement = { isConnected: boolean };

class FakeEffect {
  constructor(public target: FakeElement | null) {}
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
  const animate = function (this: FakeElement) {
    return { effect: new FakeEffect(this) } as unknown as Animation;
  };
  const scope = { Element: { prototype: { animate } }, KeyframeEffect: FakeEffect } as unknown as AnimationScope;
  const uninstall = installAnimationRelease(scope, timers);
  const make = {
    "Element.animate()": (element: FakeElement) => scope.Element!.prototype.animate.call(element as unknown as Element, null).effect as KeyframeEffect,
    "an effect of its own": (element: FakeElement) => new scope.KeyframeEffect!(element as unknown as Element, null),
  };
  const sweep = () => sweeps.forEach((run) => run());
  return { scope, make, sweep, uninstall, running: () => running };
}

const ways = ["Element.animate()", "an effect of its own"] as const;

describe("animation release", () => {
  // Whether the element is in the page when the effect is made, and at each
  // sweep after.
  it.each(
    ways.flatMap((way) => [
      [way, "stays in the page", true, [true, true], false],
      [way, "left the page", true, [false], true],
      [way, "is not in the page yet", false, [false, false], false],
      [way, "came into the page after it was made and left it", false, [true, false], true],
    ] as const),
  )("made with %s, an effect whose element %s is parted from it: %s", (way, _, shownWhenMade, shownAtEachSweep, released) => {
    const { make, sweep } = stage();
    const element = { isConnected: shownWhenMade };
    const effect = make[way](element);
    for (const shown of shownAtEachSweep) {
      element.isConnected = shown;
      sweep();
    }
    expect(effect.target === null).toBe(released);
  });

  it("sweeps only while it watches effects", () => {
    const { make, sweep, running } = stage();
    const element = { isConnected: true };
    make["an effect of its own"](element);
    expect(running()).toBe(1);
    sweep();
    expect(running()).toBe(1);
    element.isConnected = false;
    sweep();
    expect(running()).toBe(0);
    make["Element.animate()"]({ isConnected: true });
    expect(running()).toBe(1);
  });

  it("gives the page its own animate and effect back", () => {
    const { scope, uninstall, running } = stage();
    uninstall();
    expect(scope.KeyframeEffect).toBe(FakeEffect);
    scope.Element!.prototype.animate.call({ isConnected: true } as unknown as Element, null);
    new scope.KeyframeEffect!(null, null);
    expect(running()).toBe(0);
  });
});
