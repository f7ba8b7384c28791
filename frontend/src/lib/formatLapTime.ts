// Lap times as minutes, a colon and seconds with three decimals (65.4321 s is
// "1:05.432"). The time is rounded to whole milliseconds before it is split,
// so 59.9996 s reads "1:00.000", never "0:60.000".
export function formatLapTime(seconds: number): string {
  const millis = Math.round(seconds * 1000);
  const minutes = Math.floor(millis / 60000);
  const rest = (millis - minutes * 60000) / 1000;
  return `${minutes}:${rest.toFixed(3).padStart(6, "0")}`;
}
