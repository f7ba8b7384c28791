// The assistant settings group: the app settings the model may read and change.

import { log } from "../../lib/logger";
import type { AssistantTool } from "../assistantTool";
import { registerToolGroup } from "../toolGroup";

export const assistantSettingsTools: AssistantTool[] = [];

export function registerAssistantSettingsTools(): void {
  registerToolGroup(assistantSettingsTools, (count) => log.ai.debug("Registered assistant settings tools", { count }));
}
