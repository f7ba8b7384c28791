// When a WebDriver session controls the page (navigator.webdriver, which the
// program allows only when started for automation), the coaching singletons
// are reachable from the session's scripts, so that the real-application
// tests can drive the speech queue and the corner coach as the page itself
// would. A page the driver uses never has them.

import { coachingEngine } from "./coachingEngine";
import { liveCoach } from "./liveCoach";
import { liveFeedback } from "./liveFeedback";
import { trackMapper } from "./trackMapper";

const handles = { coachingEngine, liveCoach, liveFeedback, trackMapper };

declare global {
  interface Window {
    __kerbwiseCoaching?: typeof handles;
  }
}

export function exposeCoachingToAutomation(): void {
  if (typeof navigator !== "undefined" && navigator.webdriver === true) window.__kerbwiseCoaching = handles;
}
