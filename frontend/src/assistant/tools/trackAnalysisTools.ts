// The track analysis group: the learned track map, corner feedback and lap analysis.

import { log } from "../../lib/logger";
import type { AssistantTool } from "../assistantTool";
import { registerToolGroup } from "../toolGroup";

export const trackAnalysisTools: AssistantTool[] = [];

export function registerTrackAnalysisTools(): void {
  registerToolGroup(trackAnalysisTools, (count) => log.ai.info(`Track analysis tools registered (${count} tools)`));
}
