// One assistant session in the General timeline: simulator and status, when
// it began, track and car, its summary and figures, and how long it ran.

import { Car, ChevronRight, Flag, MapPin, MessageSquare, Timer } from "lucide-react";
import { motion } from "motion/react";
import { cx } from "../lib/classNames";
import { formatLapTime } from "../lib/formatLapTime";
import type { AssistantSession } from "../stores/sessionStore";
import { durationText, SESSION_STATUS_STYLES, sessionMinutes, sessionStartText, simulatorEmoji } from "./sessionLooks";

export interface SessionCardProps {
  session: AssistantSession;
  onClick(): void;
}

export function summaryText(session: Pick<AssistantSession, "summary" | "sessionType">): string {
  return session.summary || `${session.sessionType || "Session"} in progress...`;
}

export function StatusTag({ status }: { status: AssistantSession["status"] }) {
  const style = SESSION_STATUS_STYLES[status];
  const Icon = style.icon;
  return (
    <span className={cx("flex items-center gap-1 text-[10px] font-semibold tracking-wider uppercase", style.text)} data-session-status={status}>
      {style.pulsing && <span className="h-1.5 w-1.5 animate-pulse rounded-full bg-green-400" />}
      <Icon className="h-3 w-3" aria-hidden="true" />
      {style.label}
    </span>
  );
}

export function SessionCard({ session, onClick }: SessionCardProps) {
  const style = SESSION_STATUS_STYLES[session.status];
  const now = Date.now();
  return (
    <motion.button
      type="button"
      onClick={onClick}
      whileHover={{ scale: 1.01 }}
      whileTap={{ scale: 0.99 }}
      className={cx("relative w-full overflow-hidden rounded-xl border bg-racing-card px-4 py-3 text-left", style.border)}
      data-session-card={session.id}
    >
      <span className={cx("absolute inset-x-0 top-0 h-px bg-gradient-to-r", style.topLine)} />
      <div className="flex items-center gap-2">
        <span className="text-base leading-none" aria-hidden="true">
          {simulatorEmoji(session.simulator)}
        </span>
        <StatusTag status={session.status} />
        <span className="ml-auto font-mono text-[11px] text-gray-500 tabular-nums">{sessionStartText(session.startedAt, now)}</span>
      </div>
      <div className="mt-2 flex flex-col gap-0.5 text-sm">
        <span className="flex items-center gap-1.5 text-white">
          <MapPin className="h-3.5 w-3.5 text-gray-500" aria-hidden="true" />
          {session.trackName}
        </span>
        <span className="flex items-center gap-1.5 text-xs text-gray-400">
          <Car className="h-3.5 w-3.5 text-gray-500" aria-hidden="true" />
          {session.carName}
        </span>
      </div>
      <p className="mt-2 line-clamp-2 text-xs text-gray-400">{summaryText(session)}</p>
      <div className="mt-2 flex items-center gap-3 font-mono text-[11px] text-gray-500 tabular-nums">
        {session.lapsCompleted !== undefined && (
          <span className="flex items-center gap-1">
            <Flag className="h-3 w-3" aria-hidden="true" />
            {session.lapsCompleted} laps
          </span>
        )}
        {(session.bestLapTime ?? 0) > 0 && (
          <span className="flex items-center gap-1">
            <Timer className="h-3 w-3" aria-hidden="true" />
            {formatLapTime(session.bestLapTime as number)}
          </span>
        )}
        <span className="flex items-center gap-1">
          <MessageSquare className="h-3 w-3" aria-hidden="true" />
          {session.messageCount}
        </span>
        <span className="ml-auto flex items-center gap-0.5" data-session-duration>
          {durationText(sessionMinutes(session.startedAt, session.endedAt, now), "card")}
          <ChevronRight className="h-3.5 w-3.5" aria-hidden="true" />
        </span>
      </div>
    </motion.button>
  );
}
