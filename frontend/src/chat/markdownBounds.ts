// How much markdown a chat text may ask of the renderer. Parsing and drawing
// grow with a text's length, with its lines (each can open a list item or a
// table row, the costliest elements), with the marks in it (each can open an
// element) and, much faster, with how deep its blocks nest: a block quote
// nested 20,000 deep kept the page busy for a minute and then overflowed the
// stack. Replies are outside input (the model's, and what it echoes of tool
// results), so a text beyond any of these bounds is drawn as plain text: every
// word of it stays readable, and no text holds the page.

// Characters, lines, marks (the characters markdown may give a meaning to)
// and levels of nested quotes and lists. Within them the costliest shapes
// (long tables, nested lists, inline markup on every word, highlighted code)
// draw in under 100 ms; a reply rarely comes near any of them.
export const MAX_MARKDOWN_CHARS = 10_000;
export const MAX_MARKDOWN_LINES = 100;
export const MAX_MARKDOWN_MARKS = 1_000;
export const MAX_MARKDOWN_DEPTH = 16;

const marks = /[*_`[\]!<>&\\~|#@\u0000-\u0009\u000b-\u001f\u007f]/g;

// The quotes and list items a line opens before its text: each ">" and each
// list marker, and the levels its indentation stands for (a nested item is
// indented by two columns at least for each level above it). Lines of a
// fenced code block count too: nesting that deep in a chat reply is rare.
const listMarker = /^(?:[-+*]|\d{1,9}[.)])(?=[ \t]|$)/;

function depthOf(line: string): number {
  let i = 0;
  let columns = 0;
  for (; line[i] === " " || line[i] === "\t"; ++i) columns += line[i] === "\t" ? 4 : 1;
  let opened = 0;
  for (;;) {
    while (line[i] === " " || line[i] === "\t") ++i;
    if (line[i] === ">") {
      ++opened;
      ++i;
      continue;
    }
    const marker = listMarker.exec(line.slice(i, i + 11));
    if (!marker) break;
    ++opened;
    i += marker[0].length;
  }
  return opened + Math.floor(columns / 2);
}

export function drawsAsMarkdown(content: string): boolean {
  if (content.length > MAX_MARKDOWN_CHARS) return false;
  const lines = content.split("\n");
  if (lines.length > MAX_MARKDOWN_LINES) return false;
  if ((content.match(marks)?.length ?? 0) > MAX_MARKDOWN_MARKS) return false;
  return lines.every((line) => depthOf(line) <= MAX_MARKDOWN_DEPTH);
}
