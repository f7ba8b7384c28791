// Reply texts of the shapes that cost a markdown renderer the most, at any
// size, beside a plain paragraph of the same length.

const fill = (piece: string, length: number) => piece.repeat(Math.ceil(length / piece.length)).slice(0, length);

export const hostileReplies = {
  // Block quotes nested `depth` deep.
  deepQuote: (depth: number) => `${">".repeat(depth)} Box this lap`,
  // A list of `depth` items, each nested in the one before.
  deepList: (depth: number) => Array.from({ length: depth }, (_, level) => `${"  ".repeat(level)}- lap ${level + 1}`).join("\n"),
  longTable: (rows: number) =>
    ["| Lap | Time | Gap |", "|---|---|---|", ...Array.from({ length: rows }, (_, lap) => `| ${lap + 1} | 1:58.${lap % 1000} | +0.${lap % 10} |`)].join("\n"),
  // One line, marked up word by word.
  oneLine: (length: number) => fill("**flat out** through _Eau Rouge_, ", length),
  plainParagraph: (length: number) => fill("carry the throttle out of the corner ", length),
};
