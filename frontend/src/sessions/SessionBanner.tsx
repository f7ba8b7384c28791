// The active session above the General timeline, and the way into its view.

import type { AssistantSession } from "../stores/sessionStore";

export function SessionBanner({ session, onView }: { session: AssistantSession; onView(): void }) {
  return (
    <button
      type="button"
      onClick={onView}
      className="flex w-full items-center gap-2 rounded-lg border border-green-500/30 bg-green-500/10 px-3 py-2 text-left text-xs"
      data-session-banner
    >
      <span className="h-2 w-2 shrink-0 animate-pulse rounded-full bg-green-400" />
      <span className="text-[10px] font-semibold tracking-wider text-green-400 uppercase">Live</span>
      <span className="min-w-0 truncate text-gray-300">
        {session.trackName} · {session.carName}
      </span>
      <span className="ml-auto shrink-0 text-green-400">View →</span>
    </button>
  );
}
