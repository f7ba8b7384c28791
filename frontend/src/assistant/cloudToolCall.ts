// A tool whose work the maker's server does, through the native
// `cloud_tool_call`: the server's answer comes back unchanged.

import { invoke } from "../platform/native";

export interface WebSearchReply {
  answer?: string | null;
  results?: ({ url: string; source?: string } & Record<string, unknown>)[];
  source?: unknown;
}

export function cloudToolCall<T = unknown>(toolName: string, args: Record<string, unknown>): Promise<T> {
  return invoke<T>("cloud_tool_call", { toolName, args });
}
