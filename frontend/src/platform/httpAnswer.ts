// The answer of an HTTP request made from the native side, in the shape the
// page reads: an error status is an answer with ok false, not a failure.

export interface HttpAnswer {
  ok: boolean;
  status: number;
  text(): Promise<string>;
  json<T = unknown>(): Promise<T>;
}

export function httpAnswer(status: number, body: string): HttpAnswer {
  return {
    ok: status >= 200 && status <= 299,
    status,
    text: async () => body,
    json: async <T>() => JSON.parse(body) as T,
  };
}
