// The sim-bridge group: the running simulator's telemetry, session, standings and fuel.

import { log } from "../../lib/logger";
import type { AssistantTool } from "../assistantTool";
import { registerToolGroup } from "../toolGroup";

export const simBridgeTools: AssistantTool[] = [];

export function registerSimBridgeTools(): void {
  registerToolGroup(simBridgeTools, (count) => log.ai.debug("Registered sim-bridge tools", { count }));
}
