// The framework's HTTP plugin: requests from the native side within the
// configured scope (the maker's server and the local development ports).

import { httpAnswer, type HttpAnswer } from "./httpAnswer";
import { invoke, pluginCommand } from "./native";

export interface FetchOptions {
  method?: string;
  headers?: Record<string, string>;
  body?: string | null;
}

export interface FetchAnswer extends HttpAnswer {
  url: string;
  // Header names in lower case.
  headers: Record<string, string>;
}

interface NativeFetchAnswer {
  status: number;
  url: string;
  headers: Record<string, string>;
  body: string;
}

export async function fetch(url: string, options: FetchOptions = {}): Promise<FetchAnswer> {
  const args: Record<string, unknown> = { url, method: options.method ?? "GET", headers: options.headers ?? {} };
  if (options.body !== undefined && options.body !== null) args.body = options.body;
  const answer = await invoke<NativeFetchAnswer>(pluginCommand("http", "fetch"), args);
  return { ...httpAnswer(answer.status, answer.body), url: answer.url, headers: answer.headers };
}
