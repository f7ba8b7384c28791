// The local database group: fixed questions over the driver's recorded history.

import { log } from "../../lib/logger";
import type { AssistantTool } from "../assistantTool";
import { registerToolGroup } from "../toolGroup";

export const localDatabaseTools: AssistantTool[] = [];

export function registerLocalDatabaseTools(): void {
  registerToolGroup(localDatabaseTools, (count) => log.ai.debug("Registered local database tools", { count }));
}
