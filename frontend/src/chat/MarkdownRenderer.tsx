// Chat text as markdown, GFM included (tables, strikethrough, task lists,
// autolinks, footnotes). Model text is untrusted: raw HTML in it shows as
// text (no raw-HTML plugin), addresses pass the renderer's default check
// (javascript: and the like are dropped), and images are never loaded (an
// image address would reach any host and can carry data out in its query);
// their alternative text is shown instead.
//
// Fenced blocks that name a language are highlighted with the highlighter's
// common grammars; a block without a language is never guessed at, and the
// "no-highlight" class switches it off.
//
// The page loads this module after its first paint (see MarkdownContent).
//
// A text beyond the bounds of markdownBounds is drawn as plain text.
//
// Parsing is the costly part of drawing a message (a short reply allocates
// about half a megabyte), and one text is drawn many times: a reply while it
// streams and then as the stored message, a bubble drawn again when its
// message changes state. So each text is parsed once, and the elements made
// from it are kept for the newest texts drawn.

import "highlight.js/styles/github-dark.css";
import "./codeHighlight.css";
import { type ComponentPropsWithoutRef, memo, type ReactElement } from "react";
import Markdown, { type Components, type Options } from "react-markdown";
import rehypeHighlight from "rehype-highlight";
import remarkGfm from "remark-gfm";
import { cx } from "../lib/classNames";
import { markdownContainerClass, type MarkdownContentProps } from "./markdownContainer";
import { drawsAsMarkdown } from "./markdownBounds";
import { PlainText } from "./PlainText";

type Props<T extends keyof React.JSX.IntrinsicElements> = ComponentPropsWithoutRef<T> & { node?: unknown };

// A fenced block with an info string carries a language class; everything else is inline code.
function Code({ node: _node, className, ...props }: Props<"code">) {
  const isBlock = /(^|\s)language-/.test(className ?? "");
  return (
    <code
      className={cx(
        isBlock
          ? "block overflow-x-auto rounded-lg bg-racing-bg p-3 font-mono text-xs leading-relaxed text-gray-300"
          : "rounded bg-racing-bg px-1.5 py-0.5 font-mono text-xs text-ai-secondary",
        className,
      )}
      {...props}
    />
  );
}

// Links open outside the window (the shell's link handler sends a new
// browsing context to the system browser); an in-page anchor such as a
// footnote reference stays in place, and an address the sanitiser dropped
// leaves plain text that leads nowhere.
function Link({ node: _node, href, className, ...props }: Props<"a">) {
  if (!href) return <span>{props.children}</span>;
  const external = !href.startsWith("#");
  return (
    <a
      href={href}
      className={cx("text-ai-primary underline underline-offset-2 hover:text-ai-primary/80", className)}
      {...(external ? { target: "_blank", rel: "noopener noreferrer" } : {})}
      {...props}
    />
  );
}

function ImageAsText({ alt }: Props<"img">) {
  return alt ? <span className="text-gray-500 italic">[{alt}]</span> : null;
}

const styled =
  <T extends keyof React.JSX.IntrinsicElements>(Tag: T, base: string) =>
  ({ node: _node, className, ...props }: Props<T>) => {
    const Element = Tag as React.ElementType;
    return <Element className={cx(base, className)} {...props} />;
  };

const Heading2 = styled("h2", "mb-2 text-base font-semibold text-white");

// The footnotes' own heading is meant for screen readers only.
function FootnotesAwareHeading(props: Props<"h2">) {
  return props.className?.includes("sr-only") ? <h2 id={props.id} className="sr-only">{props.children}</h2> : <Heading2 {...props} />;
}

const components: Components = {
  p: styled("p", "mb-2 last:mb-0"),
  strong: styled("strong", "font-semibold text-white"),
  em: styled("em", "italic text-gray-400"),
  code: Code,
  pre: styled("pre", "my-2 overflow-hidden rounded-lg border border-racing-border/60 bg-racing-bg"),
  // A GFM task list draws its check boxes in place of the bullets.
  ul: styled("ul", "mb-2 list-inside list-disc space-y-0.5 text-gray-300 [&.contains-task-list]:list-none"),
  ol: styled("ol", "mb-2 list-inside list-decimal space-y-0.5 text-gray-300"),
  li: styled("li", "text-sm [&>input]:mr-1.5 [&>input]:align-middle [&>p]:inline"),
  a: Link,
  blockquote: styled("blockquote", "my-2 border-l-2 border-ai-primary pl-3 text-gray-400 italic"),
  h1: styled("h1", "mb-2 text-lg font-bold text-white"),
  h2: FootnotesAwareHeading,
  h3: styled("h3", "mb-1.5 text-sm font-semibold text-white"),
  hr: styled("hr", "my-3 border-racing-border"),
  section: styled("section", "mt-3 border-t border-racing-border pt-2 text-xs text-gray-400"),
  table: ({ node: _node, className, ...props }: Props<"table">) => (
    <div className="my-2 overflow-x-auto rounded-lg border border-racing-border">
      <table className={cx("w-full border-collapse text-xs", className)} {...props} />
    </div>
  ),
  thead: styled("thead", "bg-racing-bg"),
  th: styled("th", "px-3 py-1.5 text-left font-medium text-gray-400"),
  tr: styled("tr", "border-b border-racing-border last:border-b-0"),
  td: styled("td", "px-3 py-1.5 text-gray-300"),
  img: ImageAsText,
};

type Plugins = NonNullable<Options["rehypePlugins"]>;

const noPlugins: Plugins = [];
const gfm: Plugins = [remarkGfm];
// The plugin's default grammar set is lowlight's common one; guessing stays off.
// Attaching the plugin registers every grammar of that set, and the renderer
// attaches its plugins for each text it parses: attached once here, every
// parse shares the one highlighter.
const highlightTree = rehypeHighlight({ detect: false });
const highlighting: Plugins = [() => highlightTree];

// A text of one line that holds nothing markdown gives a meaning to (no
// inline markers, entities, escapes or addresses, and no start that opens a
// block) parses as one paragraph of just that text. Most callouts are such a
// sentence, and are drawn as that paragraph without parsing.
const markupCharacters = /[*_`[\]!<>&\\~|#@\u0000-\u001f\u007f]/;
const addressStarts = /https?:|mailto:|xmpp:|www\./i;
const blockStarts = /^(?:[-+=]|\d{1,9}[.)](?:\s|$))/;

export function isPlainParagraph(content: string): boolean {
  return (
    content !== "" &&
    content === content.trim() &&
    !markupCharacters.test(content) &&
    !addressStarts.test(content) &&
    !blockStarts.test(content)
  );
}

const Paragraph = components.p as (props: { children: string }) => ReactElement;

// The elements of the newest texts drawn, by highlighting and text; a text
// drawn again moves to the newest end.
const keptTexts = 200;
const drawn = new Map<string, ReactElement>();

function elementsOf(content: string, highlight: boolean): ReactElement {
  if (isPlainParagraph(content)) return <Paragraph>{content}</Paragraph>;
  const key = `${highlight ? "h" : "-"}${content}`;
  const kept = drawn.get(key);
  if (kept) {
    drawn.delete(key);
    drawn.set(key, kept);
    return kept;
  }
  // The renderer has no hooks: called as a function it parses once and
  // answers elements that can be drawn any number of times.
  const made = Markdown({ remarkPlugins: gfm, rehypePlugins: highlight ? highlighting : noPlugins, components, children: content });
  drawn.set(key, made);
  if (drawn.size > keptTexts) drawn.delete(drawn.keys().next().value as string);
  return made;
}

function MarkdownView({ content, highlight = true, className }: MarkdownContentProps) {
  if (!drawsAsMarkdown(content)) return <PlainText content={content} className={className} />;
  return <div className={cx(markdownContainerClass, className)}>{elementsOf(content, highlight)}</div>;
}

export const MarkdownRenderer = memo(MarkdownView);
