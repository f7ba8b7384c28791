// A tool of a group's list by name, for the tests that call its execute.
import type { AssistantTool } from "../../src/assistant/assistantTool";

export function toolNamed(tools: readonly AssistantTool[], name: string): AssistantTool {
  const found = tools.find((tool) => tool.name === name);
  if (!found) throw new Error(`no tool ${name}`);
  return found;
}
