// Start-up of the assistant module: registers the tool groups and starts
// opening the session database without waiting for it. Only the first call
// does anything; the chat hook calls it again when it finds the module not
// yet set up.

import { log } from "../lib/logger";
import { sessionDatabase } from "../live/sessionDatabase";
import { registerAgentTools } from "./tools/agentTools";
import { registerAssistantSettingsTools } from "./tools/assistantSettingsTools";
import { registerCloudTools } from "./tools/cloudTools";
import { registerCoachingTools } from "./tools/coachingTools";
import { registerCompetitorTools } from "./tools/competitorTools";
import { registerCoreTools } from "./tools/coreTools";
import { registerHistoryTools } from "./tools/historyTools";
import { registerIRacingTools } from "./tools/iracingTools";
import { registerLocalDatabaseTools } from "./tools/localDatabaseTools";
import { registerProfileTools } from "./tools/profileTools";
import { registerResearchTools } from "./tools/researchTools";
import { registerSimBridgeTools } from "./tools/simBridgeTools";
import { registerTrackAnalysisTools } from "./tools/trackAnalysisTools";

// The thirteen tool groups, in the order their tools are offered to the model.
const toolGroups: ReadonlyArray<() => void> = [
  registerCloudTools,
  registerSimBridgeTools,
  registerCoreTools,
  registerLocalDatabaseTools,
  registerIRacingTools,
  registerResearchTools,
  registerProfileTools,
  registerCoachingTools,
  registerAssistantSettingsTools,
  registerTrackAnalysisTools,
  registerAgentTools,
  registerHistoryTools,
  registerCompetitorTools,
];

let initialized = false;
let sessionDatabaseOpened = false;

export function isAIInitialized(): boolean {
  return initialized;
}

export function initializeAI(): void {
  if (initialized) {
    log.ai.warn("AI module already initialized");
    return;
  }
  for (const registerGroup of toolGroups) registerGroup();
  if (!sessionDatabaseOpened) {
    sessionDatabase.initialize().then(
      () => {
        sessionDatabaseOpened = true;
        log.ai.info("Session database initialized");
      },
      (error) => log.ai.error("Failed to initialize session database", error),
    );
  }
  initialized = true;
  log.ai.info("AI module initialized");
}
