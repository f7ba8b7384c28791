// What a click on a rich button does in the main window. Follow-up actions add
// the label to the conversation as the driver's words without starting a turn
// (they go out with the driver's next message); "open_url" hands the label to
// the system's browser. A click never throws into the view.

import { useCallback } from "react";
import { openUrl } from "../platform/shell";
import { useConversationStore } from "../stores/conversationStore";
import type { RichButton } from "./richBlocks";

const followUpActions = new Set(["send_message", "tell_more", "ask", "follow_up"]);

export function useRichButtonAction(): (button: RichButton) => void {
  return useCallback((button: RichButton) => {
    console.log("[RichContent] Button clicked:", button.action, button);
    const label = typeof button.label === "string" ? button.label : String(button.label ?? "");
    if (followUpActions.has(button.action)) {
      useConversationStore.getState().addMessage({
        id: crypto.randomUUID(),
        role: "user",
        channel: "general",
        content: label,
        timestamp: Date.now(),
      });
    } else if (button.action === "open_url") {
      openUrl(label).catch((error: unknown) => console.error("[RichContent] Failed to open URL:", error));
    } else {
      console.warn(`[RichContent] Unhandled button action: ${button.action}`);
    }
  }, []);
}
