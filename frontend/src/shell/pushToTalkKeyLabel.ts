// The push-to-talk key as the bottom bar shows it: "␣" for the space bar,
// else the key without its first "Left" ("ShiftLeft" reads "Shift").
export function pushToTalkKeyLabel(key: string): string {
  return key === "Space" ? "␣" : key.replace("Left", "");
}
