// Live Coaching callouts that arrived while General was shown. Every rise of
// the live count (a new callout, or a switch to a conversation with more of
// them) adds its increase while General is shown; showing Live clears it.
// Never more are unread than the shown conversation holds: after a new chat
// or a switch to a conversation with fewer, the old conversation's unread
// callouts are not this one's.

import { useEffect, useRef, useState } from "react";
import type { ChatChannel } from "./chatChannels";

export function useLiveUnreadCount(liveCount: number, shown: ChatChannel): { unread: number; clearUnread(): void } {
  const [unread, setUnread] = useState(0);
  const previous = useRef(liveCount);
  useEffect(() => {
    const increase = liveCount - previous.current;
    previous.current = liveCount;
    if (shown === "live_coaching") setUnread(0);
    else setUnread((count) => Math.min(count + Math.max(0, increase), liveCount));
    // Only a change of the count decides; switching channels clears through clearUnread.
  }, [liveCount]);
  return { unread, clearUnread: () => setUnread(0) };
}
