import { cx } from "../lib/classNames";
import type { CoachingBadgeLook } from "./coachingBadges";

export function CoachingBadge({ badge }: { badge: CoachingBadgeLook }) {
  return (
    <span className={cx("inline-block rounded border px-1.5 py-px text-[10px] leading-4 font-medium", badge.className)} data-badge>
      {badge.label}
    </span>
  );
}
