// The live corner coach at the chat screen: it runs while live coaching is
// switched on at a level that coaches corner by corner, and is started
// afresh whenever either setting changes. Its callouts keep quiet while the
// engineer's reply is spoken, so they never talk over it.

import { useEffect } from "react";
import { liveCoach } from "../coaching/liveCoach";
import { liveCoachingOn } from "../coaching/liveCoachingCondition";
import { liveFeedback } from "../coaching/liveFeedback";
import { type AppSettings, raceAssistantOf } from "../stores/settingsStore";
import { useVoiceStore } from "../stores/voiceStore";

export function useLiveCornerCoach(settings: AppSettings): void {
  const enabled = raceAssistantOf(settings).liveCoachingEnabled;
  const level = settings.coachingLevel;
  const runs = liveCoachingOn(settings);
  useEffect(() => {
    if (!runs) return;
    liveCoach.start((text, urgency) => liveFeedback.speak(text, urgency));
    return () => liveCoach.stop();
  }, [runs, enabled, level]);

  useRepliesSilenceCallouts();
}

// The voice pipeline says "speaking" from the start of a reply's synthesis
// until it has played out, was stopped, or paused for the driver's words;
// a reply dropped after such a pause never tells an end of its own, so the
// pipeline's state, not the playback's end, is what the callouts follow.
function useRepliesSilenceCallouts(): void {
  useEffect(() => {
    let speaking = useVoiceStore.getState().state === "speaking";
    if (speaking) liveFeedback.onAISpeechStart();
    const unsubscribe = useVoiceStore.subscribe((store) => {
      const now = store.state === "speaking";
      if (now === speaking) return;
      speaking = now;
      if (now) liveFeedback.onAISpeechStart();
      else liveFeedback.onAISpeechEnd();
    });
    return () => {
      unsubscribe();
      if (speaking) liveFeedback.onAISpeechEnd();
    };
  }, []);
}
