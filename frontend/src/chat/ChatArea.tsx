// One channel of the current conversation: its bubbles in time order, the
// driver's words while they are transcribed, the bubble of the turn being
// answered, and (in General) the input under them. General also shows the
// assistant's sessions among its messages, and the live one above them all.
// Only the bubbles in and near the view are drawn: a race's channel holds
// thousands, and drawing them all froze the window when the channel opened.

import { observeElementRect, useVirtualizer } from "@tanstack/react-virtual";
import { AnimatePresence, motion } from "motion/react";
import { useEffect, useLayoutEffect, useRef } from "react";
import { cx } from "../lib/classNames";
import { useRichButtonAction } from "../rich/useRichButtonAction";
import { SessionBanner } from "../sessions/SessionBanner";
import { SessionCard } from "../sessions/SessionCard";
import { type TimelineItem, timelineOf } from "../sessions/sessionTimeline";
import { useCharacterStore } from "../stores/characterStore";
import { useConversationStore } from "../stores/conversationStore";
import { type AssistantSession, useSessionStore } from "../stores/sessionStore";
import { useVoiceStore } from "../stores/voiceStore";
import { ChatEmptyState } from "./ChatEmptyState";
import { ChatInput } from "./ChatInput";
import { type ChatChannel, channelItems, isShownAsBubble, isTurnThinking } from "./chatChannels";
import { LiveTranscriptBubble } from "./LiveTranscriptBubble";
import { MessageBubble } from "./MessageBubble";
import { StreamingBubble } from "./StreamingBubble";

export interface ChatActions {
  // With the trimmed text; false leaves it in the field (not taken).
  onSendMessage?(text: string): boolean | void;
  onVoiceHoldStart?(): void;
  onVoiceHoldEnd?(): void;
}

export interface ChatAreaProps extends ChatActions {
  channelFilter?: ChatChannel;
}

const noAction = () => {};
// One empty list, so that a store without a conversation does not hand each render a new one.
const noMessages: never[] = [];
const noSessions: AssistantSession[] = [];

const entering = {
  initial: { opacity: 0, y: 8 },
  animate: { opacity: 1, y: 0 },
  exit: { opacity: 0 },
  transition: { duration: 0.2 },
};

const itemKey = (item: TimelineItem) => (item.kind === "message" ? item.message.id : `session-${item.session.id}`);

// Which items arrived after the list was first shown: only those fade in. An
// item that was there already and is scrolled into view appears as it is.
function useArrivals(keys: readonly string[]): (key: string) => boolean {
  const known = useRef<Set<string> | null>(null);
  if (known.current === null) known.current = new Set(keys);
  const shown = known.current;
  return (key) => {
    if (shown.has(key)) return false;
    shown.add(key);
    return true;
  };
}

export function ChatArea({ channelFilter = "general", onSendMessage, onVoiceHoldStart, onVoiceHoldEnd }: ChatAreaProps) {
  const messages = useConversationStore((state) => state.currentConversation?.messages ?? noMessages);
  const isStreaming = useConversationStore((state) => state.isStreaming);
  const streamingContent = useConversationStore((state) => state.streamingContent);
  const executingTools = useConversationStore((state) => state.executingTools);
  const isRecording = useVoiceStore((state) => state.isRecording);
  const lastTranscription = useVoiceStore((state) => state.lastTranscription);
  const characterName = useCharacterStore((state) => state.characters.find((character) => character.id === state.activeCharacterId)?.name);
  const onRichButtonClick = useRichButtonAction();
  const storedSessions = useSessionStore((state) => state.sessions);
  const activeSession = useSessionStore((state) => state.sessions.find((session) => session.id === state.activeSessionId));
  const setViewingSessionId = useSessionStore((state) => state.setViewingSessionId);
  const scroller = useRef<HTMLDivElement>(null);

  const live = channelFilter === "live_coaching";
  const items = channelItems(messages, channelFilter);
  const thinking = isTurnThinking(items);
  const transcript = isRecording && lastTranscription ? lastTranscription : undefined;
  const sessions = live ? noSessions : storedSessions;
  const timeline = timelineOf(items.filter(isShownAsBubble), sessions);

  const keys = timeline.map(itemKey);
  const arrived = useArrivals(keys);
  const rows = useVirtualizer({
    count: timeline.length,
    getScrollElement: () => scroller.current,
    estimateSize: () => (live ? 96 : 140),
    getItemKey: (index) => keys[index],
    gap: live ? 12 : 20,
    overscan: 6,
    // Before the scroller has its size (the first frame), a window's height of bubbles is drawn.
    observeElementRect: (instance, report) =>
      observeElementRect(instance, (rect) => report(rect.height > 0 ? rect : { width: rect.width, height: window.innerHeight })),
  });

  // The list's own scroller, not scrollIntoView: that would also move the
  // window's frame, whose overflow is hidden but still scrollable by script.
  // The first time there is nothing to glide from: the list opens at its end.
  const scrolledOnce = useRef(false);
  useEffect(() => {
    const element = scroller.current;
    element?.scrollTo?.({ top: element.scrollHeight, behavior: scrolledOnce.current ? "smooth" : "instant" });
    scrolledOnce.current = true;
  }, [messages.length, streamingContent, lastTranscription, executingTools]);

  // Bubbles are measured once drawn, so the list's height settles after the
  // first frames: while the view sits at the end, it stays there.
  const atEnd = useRef(true);
  const totalSize = rows.getTotalSize();
  useLayoutEffect(() => {
    const element = scroller.current;
    if (element && atEnd.current) element.scrollTop = element.scrollHeight;
  }, [totalSize]);
  const onScroll = () => {
    const element = scroller.current;
    if (element) atEnd.current = element.scrollHeight - element.scrollTop - element.clientHeight < 48;
  };

  // A turn of this channel has its reply's placeholder among the items from
  // its first render on; the streaming flag is the page's, and a turn on the
  // other channel must not take this one's empty state away and bring it back
  // (each coaching callout did so to General: two repaints of the whole list).
  const empty = items.length === 0 && sessions.length === 0;
  return (
    <div className="flex min-h-0 flex-1 flex-col" data-chat-area={channelFilter}>
      {!live && activeSession && (
        <div className="mx-auto w-full max-w-[704px] shrink-0 px-4 pt-3">
          <SessionBanner session={activeSession} onView={() => setViewingSessionId(activeSession.id)} />
        </div>
      )}
      <div ref={scroller} onScroll={onScroll} className="relative min-h-0 flex-1 overflow-y-auto px-4">
        {empty ? (
          <ChatEmptyState channel={channelFilter} characterName={characterName} />
        ) : (
          <div className={cx("mx-auto flex w-full flex-col", live ? "max-w-[576px] gap-3 py-4" : "max-w-[672px] gap-5 py-6")}>
            {timeline.length > 0 && (
              <div className="relative w-full" style={{ height: totalSize }}>
                {rows.getVirtualItems().map((row) => {
                  const item = timeline[row.index];
                  return (
                    <div
                      key={row.key}
                      ref={rows.measureElement}
                      data-index={row.index}
                      className="absolute top-0 left-0 w-full"
                      style={{ transform: `translateY(${row.start}px)` }}
                    >
                      <motion.div {...entering} initial={arrived(keys[row.index]) ? entering.initial : false}>
                        {item.kind === "message" ? (
                          <MessageBubble message={item.message} compactMode={live} onRichButtonClick={onRichButtonClick} />
                        ) : (
                          <SessionCard session={item.session} onClick={() => setViewingSessionId(item.session.id)} />
                        )}
                      </motion.div>
                    </div>
                  );
                })}
              </div>
            )}
            <AnimatePresence initial={false}>
              {transcript && (
                <motion.div key="live-transcript" {...entering}>
                  <LiveTranscriptBubble text={transcript} />
                </motion.div>
              )}
              {isStreaming && thinking && (
                <motion.div key="streaming" {...entering}>
                  <StreamingBubble channel={channelFilter} />
                </motion.div>
              )}
            </AnimatePresence>
          </div>
        )}
      </div>
      {!live && onSendMessage && (
        <div className="mx-auto w-full max-w-[704px] px-4 pt-2 pb-3">
          <ChatInput onSendMessage={onSendMessage} onVoiceHoldStart={onVoiceHoldStart ?? noAction} onVoiceHoldEnd={onVoiceHoldEnd ?? noAction} />
        </div>
      )}
    </div>
  );
}
