// How a coaching prompt of the coaching engine becomes a chat turn on the
// live-coaching channel, unless the active character keeps its counsel
// (its policy forbids proactive coaching). The engine awaits the answer and
// only needs to know that the delivery is over, so a failure answers null,
// and so does a prompt that comes while a turn runs (the chat drops it).

import type { ChatSendOptions } from "../assistant/chatTurn";
import type { RecommendationMeta } from "../coaching/coachingEvents";
import { hasCoachingMarker, parseCoachingMarker } from "../coaching/coachingMarker";
import { useCharacterStore } from "../stores/characterStore";

export type SendMessage = (text: string, options?: ChatSendOptions) => Promise<string | null>;

export async function deliverCoachingPrompt(send: SendMessage, text: string, meta?: Partial<RecommendationMeta>): Promise<string | null> {
  const coaching = hasCoachingMarker(text);
  // Read now: the driver may have switched characters since the engine started.
  const policy = useCharacterStore.getState().getActiveCharacter()?.policy;
  if (coaching && policy?.allowProactiveCoaching === false) return null;
  try {
    const reply = await send(text, {
      sender: "coaching",
      channel: coaching ? "live_coaching" : "general",
      coachingEventType: meta?.eventType ?? parseCoachingMarker(text),
      coachingPriority: meta?.priority,
      coachingConfidence: meta?.confidence,
      coachingReason: meta?.reason,
    });
    return reply ?? null;
  } catch {
    return null;
  }
}
