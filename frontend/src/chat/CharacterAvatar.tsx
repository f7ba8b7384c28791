// A character's picture in a tinted circle; when the image cannot be loaded
// the character's emoji takes its place.

import { useEffect, useState } from "react";
import { cx } from "../lib/classNames";
import { resolveAvatarSrc } from "../stores/characters";
import { avatarFrameOf } from "./characterAvatars";

export interface CharacterAvatarProps {
  characterId: string | undefined;
  // The character's own avatar text, when it has one.
  avatar?: string;
  // Tailwind size classes of the circle and of the emoji.
  className: string;
  iconClassName?: string;
}

export function CharacterAvatar({ characterId, avatar, className, iconClassName = "text-base" }: CharacterAvatarProps) {
  const frame = avatarFrameOf(characterId);
  const src = resolveAvatarSrc({ id: characterId ?? "", avatar: avatar ?? "" });
  const [failed, setFailed] = useState(false);
  useEffect(() => setFailed(false), [src]);
  return (
    <span
      className={cx("flex shrink-0 items-center justify-center overflow-hidden rounded-full", frame.background, className)}
      data-avatar={characterId ?? "default"}
    >
      {failed ? (
        <span className={cx("leading-none", iconClassName)} aria-hidden>
          {frame.icon}
        </span>
      ) : (
        <img src={src} alt="" className="h-full w-full object-cover" onError={() => setFailed(true)} />
      )}
    </span>
  );
}
