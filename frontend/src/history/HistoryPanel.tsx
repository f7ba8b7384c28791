// The History tab: every stored conversation, searchable and grouped by day.
// Choosing one makes it current and closes the panel; a button leads back to
// the one that was current before.

import { Calendar, History, Search, Undo2 } from "lucide-react";
import { useState } from "react";
import { type Conversation, useConversationStore } from "../stores/conversationStore";
import { useUiStore } from "../stores/uiStore";
import { groupByDay, searchConversations } from "./conversationHistory";
import { ConversationListItem } from "./ConversationListItem";

export function HistoryPanel() {
  const [search, setSearch] = useState("");
  const conversations = useConversationStore((state) => state.conversations);
  const current = useConversationStore((state) => state.currentConversation);
  const setCurrentConversation = useConversationStore((state) => state.setCurrentConversation);
  const deleteConversation = useConversationStore((state) => state.deleteConversation);
  const previousId = useUiStore((state) => state.historyPreviousConversationId);
  const setPreviousId = useUiStore((state) => state.setHistoryPreviousConversationId);
  const setDataPanelOpen = useUiStore((state) => state.setDataPanelOpen);

  const previous = previousId !== null && previousId !== current?.id ? conversations.find((c) => c.id === previousId) : undefined;
  const groups = groupByDay(searchConversations(conversations, search));

  const select = (conversation: Conversation) => {
    if (current && current.id !== conversation.id) setPreviousId(current.id);
    setCurrentConversation(conversation);
    setDataPanelOpen(false);
  };
  const returnToPrevious = (conversation: Conversation) => {
    setCurrentConversation(conversation);
    setPreviousId(null);
    setDataPanelOpen(false);
  };

  return (
    <div className="flex h-full flex-col gap-3 p-3" data-history-panel>
      <label className="flex items-center gap-2 rounded-lg border border-racing-border bg-racing-bg px-2.5 py-1.5 focus-within:border-ai-primary/40">
        <Search className="h-3.5 w-3.5 shrink-0 text-gray-500" />
        <input
          type="text"
          value={search}
          onChange={(event) => setSearch(event.target.value)}
          placeholder="Search..."
          className="min-w-0 flex-1 bg-transparent text-xs text-white placeholder-gray-500"
        />
      </label>
      {previous && (
        <button
          type="button"
          onClick={() => returnToPrevious(previous)}
          className="flex items-center gap-2 rounded-lg border border-racing-accent/30 bg-racing-accent/10 px-2.5 py-1.5 text-left text-xs text-blue-200 transition-colors hover:bg-racing-accent/20"
          data-return-to-previous
        >
          <Undo2 className="h-3.5 w-3.5 shrink-0" />
          <span className="min-w-0 truncate">Return to previous current chat: {previous.title}</span>
        </button>
      )}
      {groups.length === 0 ? (
        <div className="flex flex-1 flex-col items-center justify-center gap-2 text-gray-500" data-history-empty>
          <History className="h-6 w-6" />
          <p className="text-xs">{search !== "" ? "No matches" : "No history yet"}</p>
        </div>
      ) : (
        <div className="flex flex-col gap-3">
          {groups.map((group) => (
            <section key={group.label} data-history-group={group.label}>
              <h3 className="mb-1 flex items-center gap-1.5 px-1 text-[10px] font-semibold tracking-wider text-gray-500 uppercase">
                <Calendar className="h-3 w-3" />
                {group.label}
              </h3>
              <div className="flex flex-col gap-1">
                {group.conversations.map((conversation) => (
                  <ConversationListItem
                    key={conversation.id}
                    conversation={conversation}
                    isCurrent={conversation.id === current?.id}
                    onSelect={() => select(conversation)}
                    onDelete={() => deleteConversation(conversation.id)}
                  />
                ))}
              </div>
            </section>
          ))}
        </div>
      )}
    </div>
  );
}
