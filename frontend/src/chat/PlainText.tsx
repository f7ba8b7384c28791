// A chat text as it stands, line breaks kept: what shows until the markdown
// renderer has loaded, and in place of markdown for a text beyond its bounds.

import { cx } from "../lib/classNames";
import { markdownContainerClass } from "./markdownContainer";

export function PlainText({ content, className }: { content: string; className?: string }) {
  return <div className={cx(markdownContainerClass, "whitespace-pre-wrap", className)}>{content}</div>;
}
