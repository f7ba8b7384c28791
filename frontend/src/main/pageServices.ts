// The main page's services: the coaching, assistant and live-data
// singletons, created by the imports below in their order; then, once
// started, the assistant module (its tools registered, the session database
// opening without waiting for it), the live data collector (neither waits
// for a sign-in) and, under a WebDriver session, the handles its scripts
// reach. The page loads this module beside its screens, after the root view
// has been rendered: nothing here is drawn on the first frame.

import "../coaching/trackMapper";
import "../coaching/liveCoach";
import "../coaching/liveFeedback";
import "../assistant/toolRegistry";
import "../assistant/agentExecutor";
import "../assistant/serverPrompt";
import "../coaching/externalInsightRegistry";
import "../live/sessionDatabase";
import "../coaching/coachingEngine";
import "../live/DataCollector";

import { exposeToolsToAutomation } from "../assistant/automationToolHook";
import { initializeAI } from "../assistant/initializeAI";
import { exposeCoachingToAutomation } from "../coaching/automationHandles";
import { log } from "../lib/logger";
import { dataCollector } from "../live/DataCollector";

export function startPageServices(): void {
  initializeAI();
  exposeToolsToAutomation();
  dataCollector.start().catch((error) => log.app.error("Failed to start data collector", error));
  exposeCoachingToAutomation();
}
