// The profile group: the signed-in user's account profile.

import { log } from "../../lib/logger";
import type { AssistantTool } from "../assistantTool";
import { registerToolGroup } from "../toolGroup";

export const profileTools: AssistantTool[] = [];

export function registerProfileTools(): void {
  registerToolGroup(profileTools, (count) => log.ai.debug("Registered profile tools", { count }));
}
