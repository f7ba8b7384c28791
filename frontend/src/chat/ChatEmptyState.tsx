import { MessageSquare, Mic } from "lucide-react";
import type { ChatChannel } from "./chatChannels";

export function ChatEmptyState({ channel, characterName }: { channel: ChatChannel; characterName?: string }) {
  const live = channel === "live_coaching";
  return (
    <div className="flex h-full flex-col items-center justify-center px-6 text-center" data-empty-state={channel}>
      <div className="mb-4 flex h-14 w-14 items-center justify-center rounded-2xl border border-ai-primary/30 bg-ai-primary/10 shadow-[0_0_24px_rgba(34,197,94,0.15)]">
        <Mic className="h-6 w-6 text-ai-primary" />
      </div>
      <h2 className="mb-1.5 text-lg font-semibold text-white">
        {live ? "Live Coaching Feed" : characterName ? `${characterName} is ready` : "Ready to assist"}
      </h2>
      <p className="max-w-sm text-sm text-gray-400">
        {live
          ? "No coaching events yet. Start driving to receive live coaching callouts."
          : "Press the microphone or type below to start a conversation."}
      </p>
      {!live && (
        <p className="mt-3 flex items-center gap-1.5 text-xs text-gray-500">
          <MessageSquare className="h-3.5 w-3.5" />
          Strategy · Setups · Real-time advice
        </p>
      )}
    </div>
  );
}
