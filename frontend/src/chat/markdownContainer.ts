// What chat markdown and its stand-in share: the props and the container.

export interface MarkdownContentProps {
  content: string;
  // The rich text blocks show markdown without highlighting.
  highlight?: boolean;
  className?: string;
}

// Relative, so that screen-reader-only parts (the footnotes' heading) stay
// inside the bubble instead of overflowing the document.
export const markdownContainerClass = "markdown-content relative min-w-0 text-sm leading-normal break-words text-gray-300";
