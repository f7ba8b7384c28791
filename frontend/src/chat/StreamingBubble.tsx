// The bubble of the turn being answered: thinking, the tools it runs, and the
// text as it streams in.

import { useCharacterStore } from "../stores/characterStore";
import { useConversationStore } from "../stores/conversationStore";
import { BlinkingCursor } from "./BlinkingCursor";
import { CharacterAvatar } from "./CharacterAvatar";
import { characterDisplayName } from "./characterAvatars";
import type { ChatChannel } from "./chatChannels";
import { ExecutingToolsList } from "./ExecutingToolsList";
import { MarkdownContent } from "./MarkdownContent";
import { ThinkingIndicator } from "./ThinkingIndicator";

export function StreamingBubble({ channel }: { channel: ChatChannel }) {
  const streamingContent = useConversationStore((state) => state.streamingContent);
  const executingTools = useConversationStore((state) => state.executingTools);
  const activeCharacterId = useCharacterStore((state) => state.activeCharacterId);
  const activeName = useCharacterStore((state) => state.characters.find((character) => character.id === state.activeCharacterId)?.name);
  const showTools = executingTools.length > 0 && channel !== "live_coaching";
  return (
    <div className="flex items-start gap-3" data-streaming-bubble>
      <CharacterAvatar characterId={activeCharacterId} className="h-9 w-9" />
      <div className="flex max-w-[80%] min-w-0 flex-col gap-1">
        <span className="text-[11px] text-gray-500">{activeName || characterDisplayName(activeCharacterId)}</span>
        <div className="min-w-[200px] rounded-2xl rounded-tl-sm border border-racing-border bg-racing-card px-4 py-3">
          {/* The Live Coaching channel lists no tools, so it keeps the indicator while they run. */}
          {streamingContent === "" && !showTools && <ThinkingIndicator />}
          {showTools && <ExecutingToolsList tools={executingTools} />}
          {streamingContent !== "" && (
            <div className={showTools ? "mt-2 border-t border-white/10 pt-2" : undefined}>
              {/* The cursor follows the last line of text, not a line of its own. */}
              <MarkdownContent content={streamingContent} className="inline [&>p:last-child]:inline" />
              <BlinkingCursor />
            </div>
          )}
        </div>
      </div>
    </div>
  );
}
