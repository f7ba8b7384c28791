// The core group: the live context, the data health check, the guarded query and the schema.

import { log } from "../../lib/logger";
import type { AssistantTool } from "../assistantTool";
import { registerToolGroup } from "../toolGroup";

export const coreTools: AssistantTool[] = [];

export function registerCoreTools(): void {
  registerToolGroup(coreTools, (count) => log.ai.debug("Registered core tools", { count }));
}
