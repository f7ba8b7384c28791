// What drawing a hostile reply costs the page: block quotes and lists nested
// deep, a long table and one line marked up word by word, each beside a plain
// paragraph of the same length drawn in the same run. At 1 MB every shape is
// drawn as plain text; at the largest size still drawn as markdown each shows
// what the bounds let through.
// Run: cd frontend && npm run bench
import { createElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { bench, describe } from "vitest";
import { loadMarkdownRenderer, MarkdownContent } from "../src/chat/MarkdownContent";
import { drawsAsMarkdown } from "../src/chat/markdownBounds";
import { hostileReplies } from "../tests/support/hostileReplies";

await loadMarkdownRenderer();
const { deepQuote, deepList, longTable, oneLine, plainParagraph } = hostileReplies;
const flatList = (items: number) => Array.from({ length: items }, (_, item) => `- lap ${item + 1}: **1:58.${item}**, lift at Pouhon`).join("\n");
const codeBlock = (lines: number) =>
  ["```ts", ...Array.from({ length: lines }, (_, line) => `const stint${line} = laps.slice(${line}).reduce((sum, lap) => sum + lap.fuelUsed, 0) / laps.length;`), "```"].join("\n");

// The largest size of a shape that is still drawn as markdown.
function largestDrawn(shape: (size: number) => string, from: number): string {
  let size = from;
  while (drawsAsMarkdown(shape(size + 1))) ++size;
  return shape(size);
}

const shapes: [string, string][] = [
  ["block quotes nested 20,000 deep", deepQuote(20_000)],
  ["a list nested 1,000 deep", deepList(1_000)],
  ["a table of 30,000 rows", longTable(30_000)],
  ["one line of 1 MB marked up word by word", oneLine(1_000_000)],
  ["block quotes nested as deep as drawn", largestDrawn(deepQuote, 1)],
  ["a list nested as deep as drawn", largestDrawn(deepList, 1)],
  ["a table as long as drawn", largestDrawn(longTable, 1)],
  ["a line as long as drawn, marked up word by word", largestDrawn(oneLine, 100)],
  ["a list as long as drawn", largestDrawn(flatList, 1)],
  ["a highlighted code block as long as drawn", largestDrawn(codeBlock, 1)],
];

const draw = (content: string) => renderToStaticMarkup(createElement(MarkdownContent, { content }));

for (const [shape, text] of shapes)
  describe(`${shape} (${text.length} characters, ${drawsAsMarkdown(text) ? "markdown" : "plain text"})`, () => {
    // Each draw is of a text not drawn before, as a new reply is.
    let n = 0;
    bench("drawn", () => {
      draw(`${text}${++n}`);
    });
    const paragraph = plainParagraph(text.length);
    let m = 0;
    bench("baseline: a plain paragraph of the same length", () => {
      draw(`${paragraph}${++m}`);
    });
  });
