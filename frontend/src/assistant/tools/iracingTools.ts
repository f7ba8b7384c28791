// The iRacing group: the driver's and other members' online racing statistics.

import { log } from "../../lib/logger";
import type { AssistantTool } from "../assistantTool";
import { registerToolGroup } from "../toolGroup";

export const iracingTools: AssistantTool[] = [];

export function registerIRacingTools(): void {
  registerToolGroup(iracingTools, (count) => log.ai.debug("Registered iRacing tools", { count }));
}
