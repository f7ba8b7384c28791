// Animations are parted from their element once the element left the page.
// WebKitGTK keeps an element alive, with everything inside it, for as long as
// an animation's effect still has it as its target, even after the animation
// finished or was cancelled and the element left the document; and it keeps
// an animation, with its handlers and all they reach, for as long as the
// animation has a timeline. The animation library starts such an animation
// for every chat bubble, card and panel it brings in, so in a long race every
// bubble that scrolled out of the chat's drawn window stayed in memory (the
// main page grew by about a megabyte a minute at a coaching turn every few
// seconds). Taking the element out of the effect and the animation off its
// timeline frees them.
//
// The page makes its animations in two ways: with Element.animate(), and
// with new Animation(effect); both are watched. The page never puts an
// element back once it took it out, so an animation whose element was in the
// page and is no longer can show nothing more, whatever it does (the thinking
// dots repeat for ever). One whose element was never in the page yet is left
// alone until it was. The watched animations are looked at every 10 s while
// there are any.

export const releaseSweepIntervalMs = 10_000;

type Animate = (this: Element, keyframes: Keyframe[] | PropertyIndexedKeyframes | null, options?: number | KeyframeAnimationOptions) => Animation;

// What of the page's globals the release takes over.
export interface AnimationScope {
  Element?: { prototype: { animate: Animate } };
  Animation?: typeof Animation;
}

// Takes over Element.animate and Animation of the scope (the page's globals,
// where it has them); returns the function that gives them back.
export function installAnimationRelease(scope: AnimationScope = globalThis): () => void {
  const prototype = scope.Element?.prototype;
  const nativeAnimate = prototype?.animate;
  const NativeAnimation = scope.Animation;
  if (!prototype || typeof nativeAnimate !== "function" || typeof NativeAnimation !== "function") return () => {};

  // Each watched animation, and whether its element was seen in the page.
  const watched = new Map<Animation, boolean>();
  let timer: ReturnType<typeof setInterval> | undefined;
  const elementOf = (animation: Animation) => (animation.effect as KeyframeEffect | null)?.target ?? null;
  const sweep = () => {
    for (const [animation, wasShown] of watched) {
      const element = elementOf(animation);
      if (element?.isConnected) {
        if (!wasShown) watched.set(animation, true);
        continue;
      }
      if (!wasShown) continue;
      if (element) (animation.effect as KeyframeEffect).target = null;
      animation.timeline = null;
      watched.delete(animation);
    }
    if (watched.size === 0 && timer !== undefined) {
      clearInterval(timer);
      timer = undefined;
    }
  };
  const watch = (animation: Animation) => {
    watched.set(animation, elementOf(animation)?.isConnected === true);
    timer ??= setInterval(sweep, releaseSweepIntervalMs);
  };

  prototype.animate = function (this: Element, keyframes, options) {
    const animation = nativeAnimate.call(this, keyframes, options);
    watch(animation);
    return animation;
  };
  scope.Animation = class WatchedAnimation extends NativeAnimation {
    constructor(...args: ConstructorParameters<typeof Animation>) {
      super(...args);
      watch(this);
    }
  };
  return () => {
    prototype.animate = nativeAnimate;
    scope.Animation = NativeAnimation;
    if (timer !== undefined) clearInterval(timer);
    timer = undefined;
    watched.clear();
  };
}
