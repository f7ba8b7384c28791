// What the driver is saying, as the transcription hears it.

import { Mic } from "lucide-react";
import { BlinkingCursor } from "./BlinkingCursor";

export function LiveTranscriptBubble({ text }: { text: string }) {
  return (
    <div className="flex flex-row-reverse items-start gap-3" data-live-transcript>
      <span className="flex h-7 w-7 shrink-0 items-center justify-center rounded-full bg-ai-listening/15">
        <Mic className="h-3.5 w-3.5 animate-pulse text-ai-listening" />
      </span>
      <div className="max-w-[75%] rounded-2xl rounded-tr-sm border border-white/10 bg-white/[0.06] px-4 py-2.5 text-sm text-gray-200">
        {text}
        <BlinkingCursor className="bg-ai-listening" />
      </div>
    </div>
  );
}
