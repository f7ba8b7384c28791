// A web page's title and readable text for the model: scripts, styles,
// navigation, headers, footers and comments go; block tags become line
// breaks and other tags spaces; the common entities are decoded; blank runs
// shrink to one empty line; the text is cut at the caller's limit.

export interface PageText {
  title: string;
  text: string;
  truncated: boolean;
}

export const TRUNCATION_NOTE = "\n\n... (content truncated)";

// In this order, so "&amp;lt;" reads as "<".
function decodeEntities(text: string): string {
  return text
    .replace(/&amp;/g, "&")
    .replace(/&lt;/g, "<")
    .replace(/&gt;/g, ">")
    .replace(/&#39;/g, "'")
    .replace(/&quot;/g, '"');
}

const removedElements = ["script", "style", "nav", "footer", "header"];

// A prefix test on the tag name: "link" and "thead" count as well.
const blockTag = /<\/?(?:p|div|br|h[1-6]|li|tr|td|th|blockquote|pre|section|article)[^>]*>/gi;

export function extractPageText(html: string, limit: number): PageText {
  const titleMatch = /<title[^>]*>([\s\S]*?)<\/title>/i.exec(html);
  const title = titleMatch ? decodeEntities(titleMatch[1].trim()) : "";

  let text = html;
  for (const name of removedElements) text = text.replace(new RegExp(`<${name}\\b[^>]*>[\\s\\S]*?</${name}\\s*>`, "gi"), "");
  text = text.replace(/<!--[\s\S]*?-->/g, "");
  text = text.replace(blockTag, "\n").replace(/<[^>]+>/g, " ");
  text = decodeEntities(text.replace(/&nbsp;/gi, " "));
  text = text
    .replace(/[ \t]+/g, " ")
    .replace(/\n\s*\n/g, "\n\n")
    .trim();

  if (text.length <= limit) return { title, text, truncated: false };
  return { title, text: text.slice(0, limit) + TRUNCATION_NOTE, truncated: true };
}
