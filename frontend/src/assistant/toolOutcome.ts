// What every assistant tool answers; tools never throw.

export interface ToolOutcome {
  success: boolean;
  data?: unknown;
  error?: string;
}

// The text of a failure: an error object's own message, anything else (a
// refused native command rejects with its text) as text.
export function errorMessage(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

export const succeed = (data: unknown): ToolOutcome => ({ success: true, data });

export const fail = (error: string): ToolOutcome => ({ success: false, error });

// A failed command as a tool's answer: what failed, a colon and the native text.
export function toolFailure(error: unknown, label: string): ToolOutcome {
  return fail(`${label}: ${errorMessage(error)}`);
}
