// The assistant's own record of racing sessions, newest first.

import { create } from "zustand";
import { persist } from "zustand/middleware";
import { formatLapTime } from "../lib/formatLapTime";
import { persisted } from "./persistence";

export type AssistantSessionStatus = "active" | "paused" | "ended";

export interface AssistantSession {
  id: string;
  status: AssistantSessionStatus;
  simulator: string;
  trackName: string;
  carName: string;
  sessionType: string;
  startedAt: number;
  endedAt: number | null;
  summary: string;
  messageCount: number;
  conversationIds: string[];
  lapsCompleted?: number;
  bestLapTime?: number;
}

export interface SessionStart {
  simulator: string;
  trackName: string;
  carName: string;
  sessionType: string;
}

interface SessionState {
  sessions: AssistantSession[];
  activeSessionId: string | null;
  viewingSessionId: string | null;
  startSession(start: SessionStart): AssistantSession;
  updateSession(id: string, changes: Partial<AssistantSession>): void;
  endSession(id: string): void;
  pauseActiveSession(): void;
  resumeActiveSession(): void;
  checkSessionTimeout(): void;
  addMessageToSession(id: string): void;
  linkConversation(id: string, conversationId: string): void;
  deleteSession(id: string): void;
  getActiveSession(): AssistantSession | null;
  getViewingSession(): AssistantSession | null;
  getSessionById(id: string): AssistantSession | null;
  setViewingSessionId(id: string | null): void;
}

// A paused session this long after its start is ended.
const pausedSessionTimeoutMs = 2 * 60 * 60 * 1000;

export function summarizeSession(session: {
  sessionType?: string;
  trackName?: string;
  carName?: string;
  lapsCompleted?: number;
  bestLapTime?: number;
}): string {
  let summary = `${session.sessionType || "Session"} at ${session.trackName || "Unknown Track"}`;
  if (session.carName) summary += ` in ${session.carName}`;
  if (session.lapsCompleted !== undefined && session.bestLapTime !== undefined)
    summary += `. ${session.lapsCompleted} laps, best ${formatLapTime(session.bestLapTime)}.`;
  else if (session.lapsCompleted !== undefined) summary += `. ${session.lapsCompleted} laps completed.`;
  return summary;
}

const summaryInputs = ["lapsCompleted", "bestLapTime", "carName", "trackName"] as const;

export const useSessionStore = create<SessionState>()(
  persist(
    (set, get) => {
      const change = (id: string, update: (session: AssistantSession) => AssistantSession) =>
        set((state) => ({ sessions: state.sessions.map((session) => (session.id === id ? update(session) : session)) }));
      const setActiveStatus = (status: AssistantSessionStatus) => {
        const active = get().activeSessionId;
        if (active) change(active, (session) => ({ ...session, status }));
      };
      return {
        sessions: [],
        activeSessionId: null,
        viewingSessionId: null,

        startSession(start) {
          const previous = get().getActiveSession();
          if (previous && previous.status === "active") get().endSession(previous.id);
          const session: AssistantSession = {
            id: crypto.randomUUID(),
            status: "active",
            ...start,
            startedAt: Date.now(),
            endedAt: null,
            summary: summarizeSession(start),
            messageCount: 0,
            conversationIds: [],
          };
          set((state) => ({
            sessions: [session, ...state.sessions],
            activeSessionId: session.id,
            viewingSessionId: session.id,
          }));
          return session;
        },
        updateSession(id, changes) {
          change(id, (session) => {
            const updated = { ...session, ...changes };
            if (summaryInputs.some((key) => changes[key] !== undefined)) updated.summary = summarizeSession(updated);
            return updated;
          });
        },
        endSession(id) {
          change(id, (session) => ({ ...session, status: "ended", endedAt: Date.now() }));
          if (get().activeSessionId === id) set({ activeSessionId: null });
        },
        pauseActiveSession: () => setActiveStatus("paused"),
        resumeActiveSession: () => setActiveStatus("active"),
        checkSessionTimeout() {
          const active = get().getActiveSession();
          if (active && active.status === "paused" && Date.now() - active.startedAt > pausedSessionTimeoutMs)
            get().endSession(active.id);
        },
        addMessageToSession: (id) => change(id, (session) => ({ ...session, messageCount: session.messageCount + 1 })),
        linkConversation: (id, conversationId) =>
          change(id, (session) =>
            session.conversationIds.includes(conversationId)
              ? session
              : { ...session, conversationIds: [...session.conversationIds, conversationId] },
          ),
        deleteSession(id) {
          set((state) => ({
            sessions: state.sessions.filter((session) => session.id !== id),
            activeSessionId: state.activeSessionId === id ? null : state.activeSessionId,
            viewingSessionId: state.viewingSessionId === id ? null : state.viewingSessionId,
          }));
        },
        getActiveSession: () => get().getSessionById(get().activeSessionId ?? ""),
        getViewingSession: () => get().getSessionById(get().viewingSessionId ?? ""),
        getSessionById: (id) => get().sessions.find((session) => session.id === id) ?? null,
        setViewingSessionId: (viewingSessionId) => set({ viewingSessionId }),
      };
    },
    persisted<SessionState>({ name: "norvella-sessions", version: 1 }),
  ),
);
