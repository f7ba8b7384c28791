// The competitor intelligence group: pace and consistency of the other drivers.

import { log } from "../../lib/logger";
import type { AssistantTool } from "../assistantTool";
import { registerToolGroup } from "../toolGroup";

export const competitorTools: AssistantTool[] = [];

export function registerCompetitorTools(): void {
  registerToolGroup(competitorTools, (count) => log.ai.info(`Competitor intelligence tools registered (${count} tools)`));
}
