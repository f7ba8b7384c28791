// What a tool group declares for one assistant tool: the name the model calls,
// the instructions and argument schema passed to the model unchanged, and the
// body that runs a call. `requiresAuth`, `rateLimit`, `cacheable`, `cacheTTL`
// and `location` are carried as declared; nothing applies them (a tool that
// needs the session token checks it itself).

import type { ToolOutcome } from "./toolOutcome";

export const INDEXED_TOOL_CATEGORIES = ["telemetry", "historical", "research", "utility"] as const;

export type IndexedToolCategory = (typeof INDEXED_TOOL_CATEGORIES)[number];

// The track analysis tools declare "sim-bridge": registered and offered to the
// model like any tool, but in none of the category sets.
export type ToolCategory = IndexedToolCategory | "sim-bridge";

export interface JsonSchema {
  type?: string;
  description?: string;
  enum?: readonly (string | number)[];
  items?: JsonSchema;
  properties?: Record<string, JsonSchema>;
  required?: readonly string[];
  [keyword: string]: unknown;
}

// The argument schema of a tool: always an object schema.
export interface ToolParameters extends JsonSchema {
  type: "object";
  properties: Record<string, JsonSchema>;
}

// The argument object of one call as the model sent it (parsed by the native side).
export type ToolArguments = Record<string, unknown>;

export interface AssistantTool {
  name: string;
  description: string;
  category: ToolCategory;
  location: "local" | "cloud";
  parameters: ToolParameters;
  requiresAuth?: boolean;
  rateLimit?: number;
  cacheable?: boolean;
  cacheTTL?: number;
  // Answers a failed outcome rather than throwing; the executor still turns a
  // throw or a time-out into a failed call.
  execute(args: ToolArguments): Promise<ToolOutcome>;
}
