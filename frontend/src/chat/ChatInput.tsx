// The General channel's input: hold-to-talk, a text field and send. Enter
// sends; the field stays usable while a turn runs, and a message the chat
// did not take stays in it.

import { Mic, SendHorizontal } from "lucide-react";
import { type FormEvent, useState } from "react";
import { cx } from "../lib/classNames";
import { useHoldGesture } from "../lib/useHoldGesture";
import { useVoiceStore } from "../stores/voiceStore";

export interface ChatInputProps {
  // false: the message was not taken and stays in the field.
  onSendMessage(text: string): boolean | void;
  onVoiceHoldStart(): void;
  onVoiceHoldEnd(): void;
}

export function ChatInput({ onSendMessage, onVoiceHoldStart, onVoiceHoldEnd }: ChatInputProps) {
  const [text, setText] = useState("");
  const isRecording = useVoiceStore((state) => state.isRecording);
  const hold = useHoldGesture(onVoiceHoldStart, onVoiceHoldEnd);
  const submit = (event: FormEvent) => {
    event.preventDefault();
    const trimmed = text.trim();
    if (trimmed === "") return;
    if (onSendMessage(trimmed) !== false) setText("");
  };
  return (
    <form onSubmit={submit} className="flex items-center gap-2 rounded-xl border border-racing-border bg-racing-card/90 p-1.5 shadow-lg shadow-black/30 transition-colors focus-within:border-ai-primary/40" data-chat-input>
      <button
        type="button"
        {...hold}
        className={cx(
          "flex shrink-0 touch-none items-center gap-1.5 rounded-lg px-3 py-2 text-xs font-medium transition-colors select-none",
          isRecording ? "bg-red-500/15 text-red-400" : "bg-ai-primary/10 text-ai-primary hover:bg-ai-primary/20",
        )}
      >
        <Mic className={cx("h-3.5 w-3.5", isRecording && "animate-pulse")} />
        {isRecording ? "Recording..." : "Hold to Talk"}
      </button>
      <input
        type="text"
        value={text}
        onChange={(event) => setText(event.target.value)}
        placeholder="Type a message..."
        className="min-w-0 flex-1 bg-transparent px-2 py-2 text-sm text-white placeholder-gray-500"
      />
      <button
        type="submit"
        disabled={text.trim() === ""}
        title="Send"
        aria-label="Send"
        className="flex h-8 w-8 shrink-0 items-center justify-center rounded-lg bg-ai-primary text-black transition-opacity hover:bg-ai-primary/85 disabled:cursor-not-allowed disabled:opacity-30"
      >
        <SendHorizontal className="h-4 w-4" />
      </button>
    </form>
  );
}
