// The coaching engine runs while the chat screen shows: started with the
// screen's delivery of coaching prompts and the driver's coaching level,
// told of every change of that level, stopped when the screen goes.

import { useEffect, useRef } from "react";
import { type CoachingSendFn, coachingEngine } from "../coaching/coachingEngine";
import type { CoachingLevel } from "../stores/settingsStore";

export function useCoachingEngine(deliver: CoachingSendFn, level: CoachingLevel): void {
  const latest = useRef({ deliver, level });
  latest.current = { deliver, level };

  useEffect(() => {
    coachingEngine.start((message, meta) => latest.current.deliver(message, meta), latest.current.level);
    return () => coachingEngine.stop();
  }, []);

  useEffect(() => {
    coachingEngine.setLevel(level);
  }, [level]);
}
