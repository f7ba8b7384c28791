// HTTP from the page through the native `http_request` command, which sends
// the request itself (the page's cross-origin rules do not apply). An error
// status is an answer with ok false; only a refused or failed request rejects,
// with the command's error text.

import { httpAnswer, type HttpAnswer } from "../platform/httpAnswer";
import { invoke } from "../platform/native";

export interface HttpRequestOptions {
  method?: string;
  headers?: Record<string, string>;
  body?: string | null;
  // Only for addresses chosen from outside (the web-page tool): the native
  // side then connects only to public addresses, for the request and every
  // redirect, and bounds the body's size and the request's time.
  publicOnly?: boolean;
}

export async function httpRequest(url: string, options: HttpRequestOptions = {}): Promise<HttpAnswer> {
  const answer = await invoke<{ status: number; body: string }>("http_request", {
    url,
    method: options.method ?? "GET",
    headers: options.headers ?? {},
    body: options.body ?? null,
    ...(options.publicOnly ? { publicOnly: true } : {}),
  });
  return httpAnswer(answer.status, answer.body);
}
