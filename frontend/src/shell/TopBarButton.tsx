import type { LucideIcon } from "lucide-react";
import { motion } from "motion/react";
import { cx } from "../lib/classNames";

export interface TopBarButtonProps {
  icon: LucideIcon;
  // Also the tooltip.
  label: string;
  active?: boolean;
  onClick(): void;
}

export function TopBarButton({ icon: Icon, label, active = false, onClick }: TopBarButtonProps) {
  return (
    <motion.button
      type="button"
      onClick={onClick}
      title={label}
      aria-label={label}
      whileTap={{ scale: 0.93 }}
      className={cx(
        "flex h-7 w-7 shrink-0 items-center justify-center rounded-md transition-colors",
        active ? "bg-white/10 text-white" : "text-gray-400 hover:bg-white/5 hover:text-gray-200",
      )}
    >
      <Icon className="h-4 w-4" />
    </motion.button>
  );
}
