// The research group: opponent research and the analysis of the cars around the player.

import { log } from "../../lib/logger";
import type { AssistantTool } from "../assistantTool";
import { registerToolGroup } from "../toolGroup";

export const researchTools: AssistantTool[] = [];

export function registerResearchTools(): void {
  registerToolGroup(researchTools, (count) => log.ai.debug("Registered research tools", { count }));
}
