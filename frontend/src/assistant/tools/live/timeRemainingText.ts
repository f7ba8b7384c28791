// Time left in a session as whole minutes, a colon and the seconds padded to
// two digits (3725 s is "62:05").
export function formatTimeRemaining(seconds: number): string {
  const whole = Math.floor(seconds);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, "0")}`;
}
