// A tool body that answers its own failures instead of throwing: every thrown
// error (a refused command, a malformed answer read) becomes the tool's
// failure answer, by default the failure's message alone.

import type { ToolArguments } from "../assistantTool";
import { errorMessage, fail, type ToolOutcome } from "../toolOutcome";

export type ToolBody = (args: ToolArguments) => Promise<ToolOutcome>;

const messageAlone = (error: unknown): ToolOutcome => fail(errorMessage(error));

export function answeringFailures(body: ToolBody, onFailure: (error: unknown) => ToolOutcome = messageAlone): ToolBody {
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
  return (error) => fail(`${failed}: ${errorMessage(error)}${advice}`);
}
