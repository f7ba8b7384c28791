// Start-up of the assistant module: registers the tool groups and starts
// opening the session database without waiting for it. Only the first call
// does anything; the chat hook calls it again when it finds the module not
// yet set up.

import { log } from "../lib/logger";
import { sessionDatabase } from "../live/sessionDatabase";

// The tool groups, in the order their tools are offered to the model; each
// registers its tools when called. The groups arrive with the tool catalogue.
const toolGroups: ReadonlyArray<() => void> = [];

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
