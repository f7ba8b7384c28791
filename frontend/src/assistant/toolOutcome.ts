// What every assistant tool answers; tools never throw.

export interface ToolOutcome {
  success: boolean;
  data?: unknown;
  error?: string;
}

// A failed command as a tool's answer: what failed, a colon and the native text.
export function toolFailure(error: unknown, label: string): ToolOutcome {
  const message = error instanceof Error ? error.message : String(error);
  return { success: false, error: `${label}: ${message}` };
}
