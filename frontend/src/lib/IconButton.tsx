// A small button that shows only an icon; its label is both the tooltip and
// the name a screen reader says.

import type { LucideIcon } from "lucide-react";
import type { MouseEvent, KeyboardEvent } from "react";
import { cx } from "./classNames";

export interface IconButtonProps {
  icon: LucideIcon;
  label: string;
  onClick(event: MouseEvent<HTMLButtonElement>): void;
  onKeyDown?(event: KeyboardEvent<HTMLButtonElement>): void;
  className?: string;
  iconClassName?: string;
}

export function IconButton({ icon: Icon, label, onClick, onKeyDown, className, iconClassName = "h-3.5 w-3.5" }: IconButtonProps) {
  return (
    <button
      type="button"
      onClick={onClick}
      onKeyDown={onKeyDown}
      title={label}
      aria-label={label}
      className={cx("flex shrink-0 items-center justify-center transition-colors", className)}
    >
      <Icon className={iconClassName} />
    </button>
  );
}
