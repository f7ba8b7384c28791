// "Used 3 tools (1 failed)", "Running 1 tool...".

const tools = (count: number) => `${count} tool${count === 1 ? "" : "s"}`;

export function usedToolsText(count: number, failed: number): string {
  return `Used ${tools(count)}${failed > 0 ? ` (${failed} failed)` : ""}`;
}

export function runningToolsText(running: number): string {
  return `Running ${tools(running)}...`;
}
