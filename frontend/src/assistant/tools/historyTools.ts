// The history group: the telemetry saved per lap.

import { log } from "../../lib/logger";
import type { AssistantTool } from "../assistantTool";
import { registerToolGroup } from "../toolGroup";

export const historyTools: AssistantTool[] = [];

export function registerHistoryTools(): void {
  registerToolGroup(historyTools, (count) => log.ai.debug("Registered history tools", { count }));
}
