// A tool body that answers its own failures instead of throwing: success
// false with the failure's message (or its text when it is not an error).

import type { ToolArguments } from "../assistantTool";
import type { ToolOutcome } from "../toolOutcome";

export function answeringFailures(body: (args: ToolArguments) => Promise<ToolOutcome>): (args: ToolArguments) => Promise<ToolOutcome> {
  return async (args) => {
    try {
      return await body(args);
    } catch (error) {
      return { success: false, error: error instanceof Error ? error.message : String(error) };
    }
  };
}

export const succeed = (data: unknown): ToolOutcome => ({ success: true, data });
export const fail = (error: string): ToolOutcome => ({ success: false, error });
