// The main window's bottom bar: the voice output switch and push-to-talk key,
// the push-to-talk button with the microphone level, and what the assistant
// is doing.

import { Square, Volume2, VolumeX } from "lucide-react";
import { AnimatePresence, motion } from "motion/react";
import { useSettingsStore, voiceOutputOn } from "../stores/settingsStore";
import { useVoiceStore } from "../stores/voiceStore";
import { LevelBars } from "./LevelBars";
import { PushToTalkButton } from "./PushToTalkButton";
import { pushToTalkKeyLabel } from "./pushToTalkKeyLabel";

export interface BottomBarProps {
  isRecording: boolean;
  isProcessing: boolean;
  toolsExecuting: boolean;
  onVoiceHoldStart(): void;
  onVoiceHoldEnd(): void;
  onStopClick?(): void;
}

// Turning voice output back on picks the default voice, whatever was set before.
export const defaultVoice = "nova";

// The first that applies.
export function activityText({ isRecording, isProcessing, toolsExecuting }: Pick<BottomBarProps, "isRecording" | "isProcessing" | "toolsExecuting">) {
  if (toolsExecuting) return "Running tools...";
  if (isProcessing) return "Thinking...";
  if (isRecording) return "Listening...";
  return undefined;
}

function VoiceSwitch() {
  const on = useSettingsStore((state) => voiceOutputOn(state.settings));
  const setSettings = useSettingsStore((state) => state.setSettings);
  const label = on ? "Disable voice" : "Enable voice";
  return (
    <button
      type="button"
      onClick={() => setSettings({ voice: on ? undefined : defaultVoice })}
      title={label}
      aria-label={label}
      className="flex h-8 w-8 items-center justify-center rounded-md transition-colors hover:bg-white/5"
    >
      {on ? <Volume2 className="h-4 w-4 text-ai-primary" /> : <VolumeX className="h-4 w-4 text-gray-500" />}
    </button>
  );
}

export function BottomBar({ isRecording, isProcessing, toolsExecuting, onVoiceHoldStart, onVoiceHoldEnd, onStopClick }: BottomBarProps) {
  const pushToTalkKey = useSettingsStore((state) => state.settings.pushToTalkKey);
  const voiceState = useVoiceStore((state) => state.state);
  const audioLevel = useVoiceStore((state) => state.audioLevel);
  const lastTranscription = useVoiceStore((state) => state.lastTranscription);
  const status = activityText({ isRecording, isProcessing, toolsExecuting });
  return (
    <motion.footer
      className="relative z-20 grid h-14 shrink-0 grid-cols-[1fr_auto_1fr] items-center gap-3 border-t border-racing-border bg-racing-darker/85 px-3"
      initial={{ y: 56 }}
      animate={{ y: 0 }}
      transition={{ type: "spring", stiffness: 300, damping: 30 }}
      data-bottom-bar
    >
      <div className="flex min-w-0 items-center gap-2">
        <VoiceSwitch />
        {pushToTalkKey && (
          <span className="rounded border border-racing-border px-1.5 py-0.5 font-mono text-[10px] text-gray-500" title="Push-to-talk key" data-ptt-key>
            {pushToTalkKeyLabel(pushToTalkKey)}
          </span>
        )}
      </div>
      <div className="flex items-center gap-2">
        <AnimatePresence>{isRecording && <LevelBars key="left" level={audioLevel} side="left" />}</AnimatePresence>
        <PushToTalkButton state={voiceState} audioLevel={audioLevel} onHoldStart={onVoiceHoldStart} onHoldEnd={onVoiceHoldEnd} />
        <AnimatePresence>{isRecording && <LevelBars key="right" level={audioLevel} side="right" />}</AnimatePresence>
      </div>
      <div className="flex min-w-0 items-center justify-end gap-2">
        <AnimatePresence mode="wait">
          {status && (
            <motion.span
              key={status}
              className="text-xs font-medium whitespace-nowrap text-gray-300"
              initial={{ opacity: 0, x: 10 }}
              animate={{ opacity: 1, x: 0 }}
              exit={{ opacity: 0, x: 10 }}
              transition={{ duration: 0.15 }}
              data-activity
            >
              {status}
            </motion.span>
          )}
        </AnimatePresence>
        {status && onStopClick && (
          <button
            type="button"
            onClick={onStopClick}
            className="flex items-center gap-1 rounded-md border border-red-500/30 bg-red-500/10 px-2 py-1 text-[11px] font-medium text-red-300 transition-colors hover:bg-red-500/20"
          >
            <Square className="h-2.5 w-2.5 fill-current" />
            Stop
          </button>
        )}
        {isRecording && lastTranscription && (
          <span className="max-w-[180px] truncate text-xs text-gray-400" title={lastTranscription} data-bottom-transcript>
            {lastTranscription}
          </span>
        )}
      </div>
    </motion.footer>
  );
}
