// The chat of the main window: a switch between the General and Live Coaching
// channels with their counts, a caption, the baseline strip on the live
// channel, and the chosen channel's ChatArea. While the session store names a
// session to view, the session view takes the panel's place; a session that
// begins opens its view by itself.

import { MessageSquare, Radio } from "lucide-react";
import { AnimatePresence, motion } from "motion/react";
import { memo, useEffect, useRef, useState } from "react";
import type { BaselineStatusProvider } from "../coaching/baselineStatus";
import { liveCoach } from "../coaching/liveCoach";
import { cx } from "../lib/classNames";
import { SessionView } from "../sessions/SessionView";
import { useConversationStore } from "../stores/conversationStore";
import { useSessionStore } from "../stores/sessionStore";
import { useVoiceStore } from "../stores/voiceStore";
import { BaselineStrip } from "./BaselineStrip";
import { type ChatActions, ChatArea } from "./ChatArea";
import { type ChatChannel, channelCounts } from "./chatChannels";
import { UnsavedLapsNotice } from "./UnsavedLapsNotice";
import { useBaselineStatus } from "./useBaselineStatus";
import { useLiveUnreadCount } from "./useLiveUnreadCount";

export interface ChatPanelProps extends ChatActions {
  // Where the live channel's baseline strip reads from.
  baseline?: BaselineStatusProvider;
}

const captions: Record<ChatChannel, string> = {
  live_coaching: "Race-safe callouts only: short, actionable radio coaching.",
  general: "General chat for strategy, setup, and debrief questions.",
};

function ChannelButton({
  active,
  onClick,
  icon: Icon,
  label,
  count,
  unread,
}: {
  active: boolean;
  onClick(): void;
  icon: typeof Radio;
  label: string;
  count: number;
  unread?: number;
}) {
  return (
    <button
      type="button"
      onClick={onClick}
      aria-pressed={active}
      className={cx(
        "flex items-center gap-1.5 rounded-md px-3 py-1.5 text-xs font-medium whitespace-nowrap transition-colors",
        active ? "bg-ai-primary/15 text-ai-primary" : "text-gray-400 hover:bg-white/5 hover:text-gray-200",
      )}
    >
      <Icon className="h-3.5 w-3.5" />
      <span>{label}</span>
      <span className={cx("rounded px-1 font-mono text-[10px] tabular-nums", active ? "bg-ai-primary/20" : "bg-white/10")} data-count>
        {count}
      </span>
      {unread !== undefined && unread > 0 && (
        <span className="rounded bg-racing-error px-1 font-mono text-[10px] text-white tabular-nums" data-unread>
          +{unread}
        </span>
      )}
    </button>
  );
}

const slide = { duration: 0.2, ease: "easeOut" } as const;

// Leaving the active session's view pauses the session and quiets the voice.
function leaveSessionView(): void {
  const sessions = useSessionStore.getState();
  if (sessions.viewingSessionId !== null && sessions.viewingSessionId === sessions.activeSessionId) {
    useVoiceStore.getState().setState("idle");
    sessions.pauseActiveSession();
  }
  sessions.setViewingSessionId(null);
}

// A newly active session is shown at once.
function useNewSessionOpens(): void {
  const activeSessionId = useSessionStore((state) => state.activeSessionId);
  const previous = useRef(activeSessionId);
  useEffect(() => {
    if (activeSessionId !== null && activeSessionId !== previous.current) useSessionStore.getState().setViewingSessionId(activeSessionId);
    previous.current = activeSessionId;
  }, [activeSessionId]);
}

// Drawn again for its stores and its actions only: the chat screen above it
// changes with every turn and every simulator poll, and hands in the same
// actions each time.
export const ChatPanel = memo(function ChatPanel(props: ChatPanelProps) {
  const viewingSessionId = useSessionStore((state) => state.viewingSessionId);
  useNewSessionOpens();
  return (
    <div className="relative flex h-full min-h-0 flex-col overflow-hidden">
      <AnimatePresence mode="popLayout" initial={false}>
        {viewingSessionId !== null ? (
          <motion.div key="session" className="flex h-full min-h-0 flex-col" initial={{ x: "100%" }} animate={{ x: 0 }} exit={{ x: "100%" }} transition={slide}>
            <SessionView sessionId={viewingSessionId} onBack={leaveSessionView} />
          </motion.div>
        ) : (
          <motion.div key="chat" className="flex h-full min-h-0 flex-col" initial={{ x: "-100%" }} animate={{ x: 0 }} exit={{ x: "-100%" }} transition={slide}>
            <ChannelsPanel {...props} />
          </motion.div>
        )}
      </AnimatePresence>
    </div>
  );
});

function ChannelsPanel({ baseline = liveCoach, ...actions }: ChatPanelProps) {
  const activeSessionPaused = useSessionStore((state) => state.sessions.find((session) => session.id === state.activeSessionId)?.status === "paused");
  const [channel, setChannel] = useState<ChatChannel>("general");
  const messages = useConversationStore((state) => state.currentConversation?.messages);
  const counts = channelCounts(messages ?? []);
  const { unread, clearUnread } = useLiveUnreadCount(counts.live, channel);
  const status = useBaselineStatus(baseline);
  const live = channel === "live_coaching";
  return (
    <div className="flex h-full min-h-0 flex-col" data-chat-panel data-channel={channel}>
      <div className="shrink-0 border-b border-racing-border/60 px-4 pt-3 pb-2.5">
        <div className="mx-auto flex w-full max-w-[672px] flex-col gap-2">
          <div className="flex items-center gap-1 self-start rounded-lg border border-racing-border bg-racing-card/70 p-0.5">
            <ChannelButton active={!live} onClick={() => setChannel("general")} icon={MessageSquare} label="General" count={counts.general} />
            <ChannelButton
              active={live}
              onClick={() => {
                setChannel("live_coaching");
                clearUnread();
              }}
              icon={Radio}
              label="Live Coaching"
              count={counts.live}
              unread={live ? undefined : unread}
            />
          </div>
          <p className="text-[11px] text-gray-500">{captions[channel]}</p>
          <UnsavedLapsNotice />
          {live && <BaselineStrip status={status} sessionPaused={activeSessionPaused} />}
        </div>
      </div>
      <ChatArea key={channel} channelFilter={channel} {...actions} />
    </div>
  );
}
