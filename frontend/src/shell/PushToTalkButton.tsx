// The round push-to-talk button: it acts on press and release only.

import { motion } from "motion/react";
import { cx } from "../lib/classNames";
import { useHoldGesture } from "../lib/useHoldGesture";
import type { VoiceState } from "../stores/voiceStore";
import { VOICE_STATE_STYLES } from "./voiceStateStyles";

export interface PushToTalkButtonProps {
  state: VoiceState;
  audioLevel: number;
  onHoldStart(): void;
  onHoldEnd(): void;
}

export function PushToTalkButton({ state, audioLevel, onHoldStart, onHoldEnd }: PushToTalkButtonProps) {
  const style = VOICE_STATE_STYLES[state] ?? VOICE_STATE_STYLES.idle;
  const Icon = style.icon;
  const hold = useHoldGesture(onHoldStart, onHoldEnd);
  const listening = state === "listening";
  return (
    <div className="relative flex h-10 w-10 items-center justify-center">
      {listening && (
        <motion.span
          className="absolute inset-0 rounded-full bg-ai-listening/20"
          initial={{ scale: 1, opacity: 0.4 }}
          animate={{ scale: 1.8, opacity: 0 }}
          transition={{ duration: 1.2, repeat: Infinity, ease: "easeOut" }}
          aria-hidden
        />
      )}
      <motion.button
        type="button"
        {...hold}
        aria-label="Push to talk"
        title="Hold to talk"
        data-voice-state={state}
        className={cx(
          "relative flex h-10 w-10 touch-none items-center justify-center rounded-full border border-white/15 transition-colors select-none",
          style.className,
        )}
        animate={{ scale: listening ? 1 + 0.15 * audioLevel : 1 }}
        transition={{ type: "spring", stiffness: 300, damping: 20 }}
        whileHover={state === "idle" ? { scale: 1.1 } : undefined}
        whileTap={{ scale: 0.9 }}
      >
        <Icon className={cx("h-5 w-5", style.spinning && "animate-spin")} />
      </motion.button>
    </div>
  );
}
