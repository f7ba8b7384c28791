// One assistant session in place of the chat: where and in what it was
// driven, its figures, the conversation (without the coaching callouts), the
// tools at work and, while the session is live, the voice pipeline's state.

import { ArrowLeft, Car, Clock, Flag, MapPin, MessageSquare, Mic, Pause, Play, Timer, X } from "lucide-react";
import { AnimatePresence, motion } from "motion/react";
import { type ReactNode, useEffect, useRef } from "react";
import { BlinkingCursor } from "../chat/BlinkingCursor";
import { CharacterAvatar } from "../chat/CharacterAvatar";
import { MarkdownContent } from "../chat/MarkdownContent";
import { cx } from "../lib/classNames";
import { formatLapTime } from "../lib/formatLapTime";
import { useCharacterStore } from "../stores/characterStore";
import { type ConversationMessage, useConversationStore } from "../stores/conversationStore";
import { useSessionStore } from "../stores/sessionStore";
import { useVoiceStore, type VoiceState } from "../stores/voiceStore";
import { characterNameColor, durationText, sessionMinutes, sessionViewEmoji, simulatorName } from "./sessionLooks";
import { SessionMessageRow } from "./SessionMessageRow";
import { ToolActivityStrip } from "./ToolActivityStrip";

export interface SessionViewProps {
  sessionId: string;
  onBack(): void;
}

const noMessages: ConversationMessage[] = [];

export function sessionConversation(messages: readonly ConversationMessage[]): ConversationMessage[] {
  return messages.filter((message) => message.channel !== "live_coaching" && message.role !== "system");
}

export function voiceStateText(state: VoiceState): string {
  return state === "idle" ? "Ready" : state.charAt(0).toUpperCase() + state.slice(1);
}

const micLooks: Partial<Record<VoiceState, string>> = {
  listening: "text-green-400 animate-pulse",
  speaking: "text-ai-primary",
  processing: "text-amber-400",
};

export function emptySessionTexts(live: boolean, characterName: string | undefined): { title: string; text: string } {
  if (!live) return { title: "No Messages Yet", text: "This session had no conversation history recorded." };
  return {
    title: characterName ? `${characterName} is Ready` : "Session Active",
    text: `${characterName ?? "Your engineer"} is ready to assist. Use push-to-talk or click the mic to ask questions.`,
  };
}

function EmptySession({ live, characterName }: { live: boolean; characterName: string | undefined }) {
  const { title, text } = emptySessionTexts(live, characterName);
  return (
    <div className="flex flex-1 flex-col items-center justify-center gap-3 px-6 text-center" data-session-empty>
      <span className={cx("flex h-12 w-12 items-center justify-center rounded-xl", live ? "bg-green-500/15 text-green-400" : "bg-white/5 text-gray-500")}>
        <Mic className="h-6 w-6" aria-hidden="true" />
      </span>
      <h3 className="text-sm font-semibold text-white">{title}</h3>
      <p className="max-w-xs text-xs text-gray-400">{text}</p>
    </div>
  );
}

function Figure({ icon: Icon, children }: { icon: typeof Clock; children: ReactNode }) {
  return (
    <span className="flex items-center gap-1">
      <Icon className="h-3.5 w-3.5 text-gray-500" aria-hidden="true" />
      {children}
    </span>
  );
}

const iconButton = "flex h-7 w-7 items-center justify-center rounded-md text-gray-400 hover:bg-white/10 hover:text-white";

export function SessionView({ sessionId, onBack }: SessionViewProps) {
  const session = useSessionStore((state) => state.sessions.find((candidate) => candidate.id === sessionId));
  const activeSessionId = useSessionStore((state) => state.activeSessionId);
  const pauseActiveSession = useSessionStore((state) => state.pauseActiveSession);
  const resumeActiveSession = useSessionStore((state) => state.resumeActiveSession);
  const messages = useConversationStore((state) => state.currentConversation?.messages ?? noMessages);
  const isStreaming = useConversationStore((state) => state.isStreaming);
  const streamingContent = useConversationStore((state) => state.streamingContent);
  const executingTools = useConversationStore((state) => state.executingTools);
  const character = useCharacterStore((state) => state.characters.find((candidate) => candidate.id === state.activeCharacterId));
  const voiceState = useVoiceStore((state) => state.state);
  const scroller = useRef<HTMLDivElement>(null);

  const isActive = session !== undefined && session.id === activeSessionId;
  const live = isActive && session.status === "active";
  const rows = sessionConversation(messages);
  const streaming = isStreaming && streamingContent !== "";

  useEffect(() => {
    if (!live) return;
    const element = scroller.current;
    element?.scrollTo?.({ top: element.scrollHeight, behavior: "smooth" });
  }, [live, rows.length, streamingContent]);

  if (!session)
    return (
      <div className="flex h-full flex-col items-center justify-center gap-3" data-session-view="missing">
        <p className="text-sm text-gray-400">Session not found</p>
        <button type="button" onClick={onBack} className="rounded-lg border border-racing-border px-3 py-1.5 text-xs text-gray-300 hover:text-white">
          ← Back to chat
        </button>
      </div>
    );

  const minutes = sessionMinutes(session.startedAt, session.endedAt, Date.now());
  return (
    <div className="flex h-full min-h-0 flex-col" data-session-view={session.id} data-session-live={live}>
      <header className="relative shrink-0 border-b border-racing-border/60 px-4 pt-3 pb-3">
        {live && <span className="absolute inset-x-0 top-0 h-px bg-gradient-to-r from-green-500/0 via-green-500 to-green-500/0" />}
        <div className="flex items-center gap-2">
          <button type="button" onClick={onBack} className="flex items-center gap-1.5 rounded-md px-2 py-1 text-xs text-gray-300 hover:bg-white/5 hover:text-white">
            <ArrowLeft className="h-3.5 w-3.5" aria-hidden="true" />
            Back to chat
          </button>
          <div className="ml-auto flex items-center gap-1.5">
            {live && (
              <span className="flex items-center gap-1.5 rounded-full bg-green-500/15 px-2 py-0.5 text-[10px] font-semibold text-green-400 uppercase">
                <span className="h-1.5 w-1.5 animate-pulse rounded-full bg-green-400" />
                Live Session
              </span>
            )}
            {session.status === "paused" && (
              <span className="flex items-center gap-1 rounded-full bg-amber-500/15 px-2 py-0.5 text-[10px] font-semibold text-amber-400 uppercase">
                <Pause className="h-3 w-3" aria-hidden="true" />
                Paused
              </span>
            )}
            {isActive && session.status !== "ended" && (
              <button
                type="button"
                className={iconButton}
                title={session.status === "paused" ? "Resume session" : "Pause session"}
                aria-label={session.status === "paused" ? "Resume session" : "Pause session"}
                onClick={session.status === "paused" ? resumeActiveSession : pauseActiveSession}
              >
                {session.status === "paused" ? <Play className="h-3.5 w-3.5" /> : <Pause className="h-3.5 w-3.5" />}
              </button>
            )}
            <button type="button" className={iconButton} title="Close session view" aria-label="Close session view" onClick={onBack}>
              <X className="h-3.5 w-3.5" />
            </button>
          </div>
        </div>
        <div className="mt-3 flex items-center gap-3">
          <span className="flex h-12 w-12 shrink-0 items-center justify-center rounded-xl bg-white/5 text-2xl" aria-hidden="true">
            {sessionViewEmoji(session.simulator)}
          </span>
          <div className="min-w-0">
            <h2 className="flex items-center gap-1.5 truncate text-base font-semibold text-white">
              <MapPin className="h-4 w-4 text-gray-500" aria-hidden="true" />
              {session.trackName}
            </h2>
            <p className="flex items-center gap-1.5 text-xs text-gray-400">
              <Car className="h-3.5 w-3.5 text-gray-500" aria-hidden="true" />
              {session.carName} • {simulatorName(session.simulator)}
            </p>
          </div>
        </div>
        <div className="mt-3 flex flex-wrap items-center gap-4 font-mono text-[11px] text-gray-400 tabular-nums" data-session-figures>
          <Figure icon={Clock}>{durationText(minutes, "view")}</Figure>
          {session.lapsCompleted !== undefined && <Figure icon={Flag}>{session.lapsCompleted} laps</Figure>}
          {(session.bestLapTime ?? 0) > 0 && <Figure icon={Timer}>{formatLapTime(session.bestLapTime as number)}</Figure>}
          <Figure icon={MessageSquare}>{session.messageCount} messages</Figure>
        </div>
      </header>

      <div ref={scroller} className="flex min-h-0 flex-1 flex-col overflow-y-auto px-4 py-4">
        {rows.length === 0 && !streaming ? (
          <EmptySession live={live} characterName={character?.name} />
        ) : (
          <div className="flex flex-col gap-3">
            <AnimatePresence initial={false}>
              {rows.map((message) => (
                <motion.div key={message.id} layout initial={{ opacity: 0 }} animate={{ opacity: 1 }} exit={{ opacity: 0 }}>
                  <SessionMessageRow message={message} />
                </motion.div>
              ))}
            </AnimatePresence>
            {streaming && (
              <div className="flex items-start gap-2" data-session-streaming>
                <CharacterAvatar characterId={character?.id} className="h-7 w-7" iconClassName="text-sm" />
                <div className="flex max-w-sm min-w-0 flex-col gap-0.5 lg:max-w-md">
                  <span className={cx("text-[10px] font-semibold tracking-wider uppercase", characterNameColor(character?.id))}>{character?.name ?? "Vector"}</span>
                  <div className="rounded-2xl border border-racing-border bg-racing-card px-3 py-2">
                    <MarkdownContent content={streamingContent} className="inline [&>p:last-child]:inline" />
                    <BlinkingCursor />
                  </div>
                </div>
              </div>
            )}
          </div>
        )}
        {executingTools.length > 0 && (
          <div className="mt-3">
            <ToolActivityStrip />
          </div>
        )}
      </div>

      {live && (
        <footer className="flex shrink-0 items-center gap-2 border-t border-racing-border/60 px-4 py-2 text-xs" data-session-voice={voiceState}>
          <Mic className={cx("h-4 w-4", micLooks[voiceState] ?? "text-gray-500")} aria-hidden="true" />
          <span className="text-gray-300">{voiceStateText(voiceState)}</span>
          <span className="ml-auto text-gray-500">Press push-to-talk or click mic to speak</span>
        </footer>
      )}
    </div>
  );
}
