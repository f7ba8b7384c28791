// What drawing one coaching reply costs the page. A turn draws its reply's
// text three times: while it streams, as the stored message, and again when
// the message leaves its thinking state; beside it, the baseline from the
// same run: the text parsed and drawn once, with the renderer's plugins as
// the markdown library attaches them. Each iteration is a new reply, as in
// a race: one with markdown in it, and a callout of one plain sentence.
// Run: cd frontend && npm run bench
import { createElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import Markdown from "react-markdown";
import rehypeHighlight from "rehype-highlight";
import remarkGfm from "remark-gfm";
import { bench, describe } from "vitest";
import { loadMarkdownRenderer, MarkdownContent } from "../src/chat/MarkdownContent";

await loadMarkdownRenderer();
const replies = {
  "with markdown": (n: number) =>
    `**Lap ${n}**: sector 2 lost two tenths at Pouhon. You lifted early and coasted to the apex; ` +
    `carry the throttle to the kerb and brake a car length later into Les Combes.`,
  "of one plain sentence": (n: number) => `Lap ${n} was clean, carry that exit out of La Source and brake a car length later into Les Combes.`,
};

for (const [kind, reply] of Object.entries(replies))
  describe(`one coaching reply ${kind}, drawn as a turn draws it`, () => {
    let n = 0;
    bench("streamed, stored, finished: three draws", () => {
      const text = reply(++n);
      for (let draw = 0; draw < 3; ++draw) renderToStaticMarkup(createElement(MarkdownContent, { content: text }));
    });
    let m = 0;
    bench("baseline: its text parsed and drawn once", () => {
      renderToStaticMarkup(createElement(Markdown, { remarkPlugins: [remarkGfm], rehypePlugins: [[rehypeHighlight, { detect: false }]] }, reply(++m)));
    });
  });
