// Animations started with Element.animate() are parted from their element
// once they can show nothing more. WebKitGTK keeps an element alive, with
// everything inside it, for as long as an animation's effect still has it as
// its target, even after the animation finished or was cancelled and the
// element left the document. The animation library starts such an animation
// for every chat bubble, card and panel it brings in, so in a long race every
// bubble that scrolled out of the chat's drawn window stayed in memory (the
// main page grew by about a megabyte a minute at a coaching turn every few
// seconds). Parting the animation from its element frees both.
//
// An animation can show nothing more once it was cancelled, once the browser
// removed it as replaced by a newer one, or once its element is out of the
// document: the page never puts an element back once it took it out, and one
// that repeats for ever (the thinking dots) would otherwise hold its element
// for good. One on an element still shown that runs, is paused or holds its
// last frame is left as it is. The page's animations are looked at every 10 s
// while there are any.

export const releaseSweepIntervalMs = 10_000;

type Animate = (this: Element, keyframes: Keyframe[] | PropertyIndexedKeyframes | null, options?: number | KeyframeAnimationOptions) => Animation;

export interface Animatable {
  animate: Animate;
}

export interface SweepTimers {
  setInterval(sweep: () => void, ms: number): unknown;
  clearInterval(timer: unknown): void;
}

const browserTimers: SweepTimers = {
  setInterval: (sweep, ms) => setInterval(sweep, ms),
  clearInterval: (timer) => clearInterval(timer as ReturnType<typeof setInterval>),
};

function showsNothingMore(animation: Animation): boolean {
  if (animation.playState === "idle" || animation.replaceState === "removed") return true;
  const target = (animation.effect as KeyframeEffect | null)?.target ?? null;
  return !target?.isConnected;
}

// Takes over `animate` of the prototype (Element's, where the page has one);
// returns the function that gives it back.
export function installAnimationRelease(
  prototype: Animatable | undefined = globalThis.Element?.prototype,
  timers: SweepTimers = browserTimers,
): () => void {
  const native = prototype?.animate;
  if (!prototype || typeof native !== "function") return () => {};
  const held = new Set<Animation>();
  let timer: unknown;
  const sweep = () => {
    for (const animation of held) {
      if (!showsNothingMore(animation)) continue;
      animation.effect = null;
      held.delete(animation);
    }
    if (held.size === 0 && timer !== undefined) {
      timers.clearInterval(timer);
      timer = undefined;
    }
  };
  prototype.animate = function (this: Element, keyframes, options) {
    const animation = native.call(this, keyframes, options);
    held.add(animation);
    timer ??= timers.setInterval(sweep, releaseSweepIntervalMs);
    return animation;
  };
  return () => {
    prototype.animate = native;
    if (timer !== undefined) timers.clearInterval(timer);
    timer = undefined;
    held.clear();
  };
}
