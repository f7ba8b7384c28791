// The cloud group: tools whose work the maker's server does (web search, iRacing data).

import { log } from "../../lib/logger";
import type { AssistantTool } from "../assistantTool";
import { registerToolGroup } from "../toolGroup";

export const cloudTools: AssistantTool[] = [];

export function registerCloudTools(): void {
  registerToolGroup(cloudTools, (count) => log.ai.debug("Registered cloud tools", { count }));
}
