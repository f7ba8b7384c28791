// The coaching group: the coaching level and the coaching engine's state.

import { log } from "../../lib/logger";
import type { AssistantTool } from "../assistantTool";
import { registerToolGroup } from "../toolGroup";

export const coachingTools: AssistantTool[] = [];

export function registerCoachingTools(): void {
  registerToolGroup(coachingTools, (count) => log.ai.debug("Registered coaching tools", { count }));
}
