// How often a recording's level reaches the screen. The capture reports a
// level for every block it takes (a hundred a second from the native capture,
// some 375 from the page's own), and each one drew the push-to-talk button and
// its eight level bars again with their spring animations started anew: a
// driver who held the key for 15 s left the main page some 13 MiB larger for
// good, and kept most of a core busy while speaking. The bars' springs move
// smoothly between the levels, so ten a second keep them lively.

export const levelIntervalMs = 100;

// Passes a level on when the last one it passed is at least the interval
// old, and drops it otherwise.
export function pacedLevel(write: (level: number) => void, intervalMs = levelIntervalMs, now = () => performance.now()): (level: number) => void {
  let last = -Infinity;
  return (level) => {
    const at = now();
    if (at - last < intervalMs) return;
    last = at;
    write(level);
  };
}
