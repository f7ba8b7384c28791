// Animations are parted from their element once the element left the page.
// WebKitGTK keeps an element alive, with everything inside it, for as long as
// an animation's effect still has it as its target, even after the animation
// finished or was cancelled and the element left the document. The animation
// library starts such an animation for every chat bubble, card and panel it
// brings in, so in a long race every bubble that scrolled out of the chat's
// drawn window stayed in memory (the main page grew by about a megabyte a
// minute at a coaching turn every few seconds). Taking the element out of the
// effect frees both.
//
// The page makes its animations in two ways: with Element.animate(), and
// with an effect of its own (new KeyframeEffect(element, ...)) that an
// Animation then plays; both are watched. The page never puts an element
// back once it took it out, so an effect whose element was in the page and is
// no longer can show nothing more, whatever its animation does (the thinking
// dots repeat for ever). One whose element was never in the page yet is left
// alone until it was. The watched effects are looked at every 10 s while
// there are any.

export const releaseSweepIntervalMs = 10_000;

type Animate = (this: Element, keyframes: Keyframe[] | PropertyIndexedKeyframes | null, options?: number | KeyframeAnimationOptions) => Animation;

// What of the page's globals the release takes over.
export interface AnimationScope {
  Element?: { prototype: { animate: Animate } };
  KeyframeEffect?: typeof KeyframeEffect;
}

export interface SweepTimers {
  setInterval(sweep: () => void, ms: number): unknown;
  clearInterval(timer: unknown): void;
}

const browserTimers: SweepTimers = {
  setInterval: (sweep, ms) => setInterval(sweep, ms),
  clearInterval: (timer) => clearInterval(timer as ReturnType<typeof setInterval>),
};

// Takes over Element.animate and KeyframeEffect of the scope (the page's
// globals, where it has them); returns the function that gives them back.
export function installAnimationRelease(scope: AnimationScope = globalThis, timers: SweepTimers = browserTimers): () => void {
  const prototype = scope.Element?.prototype;
  const nativeAnimate = prototype?.animate;
  const NativeEffect = scope.KeyframeEffect;
  if (!prototype || typeof nativeAnimate !== "function" || typeof NativeEffect !== "function") return () => {};

  // Each watched effect, and whether its element was seen in the page.
  const watched = new Map<KeyframeEffect, boolean>();
  let timer: unknown;
  const sweep = () => {
    for (const [effect, wasShown] of watched) {
      const target = effect.target;
      if (target?.isConnected) {
        if (!wasShown) watched.set(effect, true);
        continue;
      }
      if (target && !wasShown) continue;
      effect.target = null;
      watched.delete(effect);
    }
    if (watched.size === 0 && timer !== undefined) {
      timers.clearInterval(timer);
      timer = undefined;
    }
  };
  const watch = (effect: AnimationEffect | null) => {
    if (!(effect instanceof NativeEffect)) return;
    watched.set(effect, effect.target?.isConnected === true);
    timer ??= timers.setInterval(sweep, releaseSweepIntervalMs);
  };

  prototype.animate = function (this: Element, keyframes, options) {
    const animation = nativeAnimate.call(this, keyframes, options);
    watch(animation.effect);
    return animation;
  };
  scope.KeyframeEffect = class WatchedKeyframeEffect extends NativeEffect {
    constructor(...args: unknown[]) {
      super(...(args as [Element | null, Keyframe[] | null]));
      watch(this);
    }
  };
  return () => {
    prototype.animate = nativeAnimate;
    scope.KeyframeEffect = NativeEffect;
    if (timer !== undefined) timers.clearInterval(timer);
    timer = undefined;
    watched.clear();
  };
}
