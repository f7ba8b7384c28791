// Stands where the view of one assistant session goes while the session store
// names a session to view; for now it only leads back to the chat.

import { ArrowLeft } from "lucide-react";
import { useSessionStore } from "../stores/sessionStore";

export function SessionView() {
  const setViewingSessionId = useSessionStore((state) => state.setViewingSessionId);
  return (
    <div className="flex h-full flex-col items-center justify-center gap-3 text-center" data-session-view>
      <p className="text-sm text-gray-400">Session view</p>
      <button
        type="button"
        onClick={() => setViewingSessionId(null)}
        className="flex items-center gap-1.5 rounded-lg border border-racing-border px-3 py-1.5 text-xs text-gray-300 hover:text-white"
      >
        <ArrowLeft className="h-3.5 w-3.5" />
        Back to chat
      </button>
    </div>
  );
}
