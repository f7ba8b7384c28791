// The time shown under a message: hour and minute in the driver's locale.

export function messageTimeOf(timestamp: number): string {
  return new Date(timestamp).toLocaleTimeString([], { hour: "2-digit", minute: "2-digit" });
}
