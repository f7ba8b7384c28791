// What is read out of a reply: its words without the markdown that draws
// them. Headings, emphasis, list and quote markers, links' addresses and
// rules go; a table is read row by row as its cells; code blocks and rich
// blocks (which the chat draws as cards) are left out, since a voice reading
// JSON or source code helps no driver. The stored and shown reply is not
// changed by this.

const richFence = /```rich:\w+\s*\n[\s\S]*?```/g;
const richInline = /\[rich:\w+\]\{[^}]*\}/g;
const fenceOpening = /^\s{0,3}(`{3,}|~{3,})/;
const rule = /^\s{0,3}(?:([-*_])(?:\s*\1){2,}|=+)\s*$/;
const delimiterRow = /^\s*\|?\s*:?-+:?\s*(?:\|\s*:?-+:?\s*)*\|?\s*$/;
const codeSpan = /(`+)([\s\S]*?[^`])\1(?!`)/g;

function closesFence(line: string, opening: string): boolean {
  const trimmed = line.trim();
  return trimmed.length >= opening.length && trimmed === opening[0].repeat(trimmed.length);
}

const hasPipe = (line: string) => /(^|[^\\])\|/.test(line);

// Emphasis, links, images, tags and escapes of text outside code spans.
function plainWords(text: string): string {
  return text
    .replace(/!\[([^\]]*)\]\((?:[^()]|\([^)]*\))*\)/g, "$1")
    .replace(/\[([^\]]+)\]\((?:[^()]|\([^)]*\))*\)/g, "$1")
    .replace(/\[([^\]]+)\]\[[^\]]*\]/g, "$1")
    .replace(/<((?:https?|mailto):[^>\s]+)>/g, "$1")
    .replace(/<\/?[a-zA-Z][^>]*>/g, " ")
    .replace(/(\*\*\*|___)(\S(?:[\s\S]*?\S)?)\1/g, "$2")
    .replace(/(\*\*|__)(\S(?:[\s\S]*?\S)?)\1/g, "$2")
    .replace(/(?<![\w*\\])\*(\S(?:[\s\S]*?\S)?)\*(?![\w*])/g, "$1")
    .replace(/(?<![\w\\])_(\S(?:[\s\S]*?\S)?)_(?!\w)/g, "$1")
    .replace(/~~(\S(?:[\s\S]*?\S)?)~~/g, "$1")
    .replace(/\*{2,}|_{2,}|~{2,}/g, "")
    .replace(/\\([\\`*_{}[\]()#+\-.!|>~])/g, "$1");
}

// A line's inline markup, the words of code spans kept.
function inlineText(line: string): string {
  let text = "";
  let from = 0;
  for (const span of line.matchAll(codeSpan)) {
    text += plainWords(line.slice(from, span.index)) + span[2].trim();
    from = span.index + span[0].length;
  }
  return text + plainWords(line.slice(from));
}

function lineText(line: string): string {
  const body = line
    .replace(/^\s{0,3}(?:>\s?)+/, "")
    .replace(/^\s{0,3}#{1,6}(?:\s+|$)/, "")
    .replace(/\s+#+\s*$/, "")
    .replace(/^\s*(?:[-*+]|\d{1,9}[.)])\s+(?:\[[ xX]\]\s+)?/, "");
  return inlineText(body).replace(/[ \t]{2,}/g, " ").trim();
}

function cellsOf(row: string): string {
  return row
    .trim()
    .replace(/^\|/, "")
    .replace(/(^|[^\\])\|$/, "$1")
    .split(/(?<!\\)\|/)
    .map(lineText)
    .filter((cell) => cell !== "")
    .join(", ");
}

export function spokenTextOf(reply: string): string {
  const lines = reply.replace(richFence, "").replace(richInline, "").replace(/\r\n?/g, "\n").split("\n");
  const spoken: string[] = [];
  let fence: string | null = null;
  for (let i = 0; i < lines.length; i++) {
    const line = lines[i];
    if (fence !== null) {
      if (closesFence(line, fence)) fence = null;
      continue;
    }
    const opening = fenceOpening.exec(line);
    if (opening) {
      fence = opening[1];
      continue;
    }
    if (hasPipe(line) && i + 1 < lines.length && delimiterRow.test(lines[i + 1])) {
      spoken.push(cellsOf(line));
      i++;
      while (i + 1 < lines.length && hasPipe(lines[i + 1]) && lines[i + 1].trim() !== "") spoken.push(cellsOf(lines[++i]));
      continue;
    }
    if (rule.test(line)) continue;
    spoken.push(lineText(line));
  }
  return spoken
    .join("\n")
    .replace(/\n{3,}/g, "\n\n")
    .trim();
}
