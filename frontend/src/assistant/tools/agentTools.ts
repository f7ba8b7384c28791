// The agent group: running a short program and reading a web page.

import { log } from "../../lib/logger";
import type { AssistantTool } from "../assistantTool";
import { registerToolGroup } from "../toolGroup";

export const agentTools: AssistantTool[] = [];

export function registerAgentTools(): void {
  registerToolGroup(agentTools, (count) => log.ai.debug("Registered agent tools", { count }));
}
