import { motion } from "motion/react";
import { cx } from "../lib/classNames";
import { levelBars } from "./levelBars";

// Four bars beside the push-to-talk button; `side` says which end is outer.
export function LevelBars({ level, side }: { level: number; side: "left" | "right" }) {
  const bars = levelBars(level);
  const ordered = side === "left" ? bars : [...bars].reverse();
  return (
    <motion.div
      className={cx("flex h-6 items-center gap-1 overflow-hidden", side === "left" ? "justify-end" : "justify-start")}
      initial={{ width: 0, opacity: 0 }}
      animate={{ width: 26, opacity: 1 }}
      exit={{ width: 0, opacity: 0 }}
      data-level-bars={side}
    >
      {ordered.map((bar, index) => (
        <motion.span
          key={index}
          className="w-0.5 shrink-0 rounded-full bg-ai-listening/70"
          animate={{ height: bar.heightPx, opacity: bar.opacity }}
          transition={{ type: "spring", stiffness: 400, damping: 25 }}
          data-lit={bar.lit}
        />
      ))}
    </motion.div>
  );
}
