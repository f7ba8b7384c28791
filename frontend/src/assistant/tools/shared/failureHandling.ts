// A tool body whose every thrown error (a refused command, a malformed answer
// read) becomes the tool's own failure answer, so that no tool throws.

import type { ToolArguments } from "../../assistantTool";
import { errorMessage, toolError, type ToolOutcome } from "../../toolOutcome";

export type ToolBody = (args: ToolArguments) => Promise<ToolOutcome>;

export function answeringFailures(body: ToolBody, onFailure: (error: unknown) => ToolOutcome): ToolBody {
  return async (args) => {
    try {
      return await body(args);
    } catch (error) {
      return onFailure(error);
    }
  };
}

// The failure text "<what failed>: <the error's text><advice>".
export function failingAs(failed: string, advice = ""): (error: unknown) => ToolOutcome {
  return (error) => toolError(`${failed}: ${errorMessage(error)}${advice}`);
}
