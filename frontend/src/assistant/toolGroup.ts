// How a tool group enters the registry: its tools in list order with the
// default options, then the group's own log line with the number of tools in
// its list.

import type { AssistantTool } from "./assistantTool";
import { toolRegistry } from "./toolRegistry";

export function registerToolGroup(tools: readonly AssistantTool[], announce: (count: number) => void): void {
  for (const tool of tools) toolRegistry.register(tool);
  announce(tools.length);
}
