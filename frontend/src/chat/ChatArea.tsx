// One channel of the current conversation: its bubbles in time order, the
// driver's words while they are transcribed, the bubble of the turn being
// answered, and (in General) the input under them. General also shows the
// assistant's sessions among its messages, and the live one above them all.

import { AnimatePresence, motion } from "motion/react";
import { useEffect, useRef } from "react";
import { cx } from "../lib/classNames";
import { useRichButtonAction } from "../rich/useRichButtonAction";
import { SessionBanner } from "../sessions/SessionBanner";
import { SessionCard } from "../sessions/SessionCard";
import { timelineOf } from "../sessions/sessionTimeline";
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
  // With the trimmed text.
  onSendMessage?(text: string): void;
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

  // The list's own scroller, not scrollIntoView: that would also move the
  // window's frame, whose overflow is hidden but still scrollable by script.
  // The first time there is nothing to glide from: the list opens at its end.
  const scrolledOnce = useRef(false);
  useEffect(() => {
    const element = scroller.current;
    element?.scrollTo?.({ top: element.scrollHeight, behavior: scrolledOnce.current ? "smooth" : "instant" });
    scrolledOnce.current = true;
  }, [messages.length, streamingContent, lastTranscription, executingTools]);

  const empty = items.length === 0 && sessions.length === 0 && !isStreaming;
  return (
    <div className="flex min-h-0 flex-1 flex-col" data-chat-area={channelFilter}>
      {!live && activeSession && (
        <div className="mx-auto w-full max-w-[704px] shrink-0 px-4 pt-3">
          <SessionBanner session={activeSession} onView={() => setViewingSessionId(activeSession.id)} />
        </div>
      )}
      <div ref={scroller} className="relative min-h-0 flex-1 overflow-y-auto px-4">
        {empty ? (
          <ChatEmptyState channel={channelFilter} characterName={characterName} />
        ) : (
          <div className={cx("mx-auto flex w-full flex-col", live ? "max-w-[576px] gap-3 py-4" : "max-w-[672px] gap-5 py-6")}>
            <AnimatePresence initial={false}>
              {timeline.map((item) =>
                item.kind === "message" ? (
                  <motion.div key={item.message.id} {...entering}>
                    <MessageBubble message={item.message} compactMode={live} onRichButtonClick={onRichButtonClick} />
                  </motion.div>
                ) : (
                  <motion.div key={`session-${item.session.id}`} {...entering}>
                    <SessionCard session={item.session} onClick={() => setViewingSessionId(item.session.id)} />
                  </motion.div>
                ),
              )}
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
