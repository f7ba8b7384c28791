// Under automation only (a WebDriver or Playwright session drives the page,
// which the application allows only in a test's --automation start), the
// tests call the tools' own execute through window.__kerbwiseTools: what the
// code tool's worker may reach depends on the engine and the page's policy,
// so it is proved in the real engines. Outside automation nothing is exposed.

import type { ToolArguments } from "./assistantTool";
import type { ToolOutcome } from "./toolOutcome";
import { toolRegistry } from "./toolRegistry";

export interface AutomationTools {
  execute(name: string, args: ToolArguments): Promise<ToolOutcome>;
}

declare global {
  interface Window {
    __kerbwiseTools?: AutomationTools;
  }
}

export function exposeToolsToAutomation(): void {
  if (typeof navigator === "undefined" || navigator.webdriver !== true) return;
  const tools: AutomationTools = Object.freeze({
    execute: async (name: string, args: ToolArguments) => {
      const tool = toolRegistry.get(name);
      if (!tool) return { success: false, error: `Unknown tool: ${name}` };
      return tool.execute(args);
    },
  });
  Object.defineProperty(window, "__kerbwiseTools", { value: tools });
}
