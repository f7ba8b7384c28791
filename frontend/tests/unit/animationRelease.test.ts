// Which of the page's animations are parted from their element and their
// timeline at a sweep, for both ways the page makes an animation: those whose
// element was in the page and left it, and no other.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { type AnimationScope, installAnimationRelease, releaseSweepIntervalMs } from "../../src/platform/animationRelease";

type FakeElement = { isConnected: boolean };

class FakeAnimation {
  timeline: object | null = { name: "the document's" };
  constructor(public effect: { target: FakeElement | null } | null) {}
}

function stage() {
  const animate = function (this: FakeElement) {
    return new FakeAnimation({ target: this }) as unknown as Animation;
  };
  const scope = { Element: { prototype: { animate } }, Animation: FakeAnimation } as unknown as AnimationScope;
  const uninstall = installAnimationRelease(scope);
  const make = {
    "Element.animate()": (element: FakeElement) => scope.Element!.prototype.animate.call(element as unknown as Element, null),
    "new Animation()": (element: FakeElement) => new scope.Animation!({ target: element } as unknown as KeyframeEffect),
  };
  const sweep = () => vi.advanceTimersByTime(releaseSweepIntervalMs);
  return { scope, make, sweep, uninstall, running: () => vi.getTimerCount() };
}

const ways = ["Element.animate()", "new Animation()"] as const;
const released = (animation: Animation) => animation.timeline === null && (animation.effect as KeyframeEffect).target === null;

describe("animation release", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  // Whether the element is in the page when the animation is made, and at
  // each sweep after.
  it.each(
    ways.flatMap((way) => [
      [way, "stays in the page", true, [true, true], false],
      [way, "left the page", true, [false], true],
      [way, "is not in the page yet", false, [false, false], false],
      [way, "came into the page after it was made and left it", false, [true, false], true],
    ] as const),
  )("made with %s, an animation whose element %s is parted from it: %s", (way, _, shownWhenMade, shownAtEachSweep, parted) => {
    const { make, sweep } = stage();
    const element = { isConnected: shownWhenMade };
    const animation = make[way](element);
    for (const shown of shownAtEachSweep) {
      element.isConnected = shown;
      sweep();
    }
    expect(released(animation)).toBe(parted);
    if (!parted) expect(animation.timeline).not.toBeNull();
  });

  it("sweeps only while it watches animations", () => {
    const { make, sweep, running } = stage();
    const element = { isConnected: true };
    make["new Animation()"](element);
    expect(running()).toBe(1);
    sweep();
    expect(running()).toBe(1);
    element.isConnected = false;
    sweep();
    expect(running()).toBe(0);
    make["Element.animate()"]({ isConnected: true });
    expect(running()).toBe(1);
  });

  it("gives the page its own animate and Animation back", () => {
    const { scope, uninstall, running } = stage();
    uninstall();
    expect(scope.Animation).toBe(FakeAnimation);
    scope.Element!.prototype.animate.call({ isConnected: true } as unknown as Element, null);
    expect(running()).toBe(0);
  });
});
