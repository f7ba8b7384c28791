// Chat text as markdown. The renderer with its parser, GFM and the
// highlighter's grammars is most of the page's code by size, and nothing the
// window shows first needs it: it loads on its own, started once the page
// has painted (or by the first text that needs it). Until it is there, the
// text shows as it stands, so nothing is held back.

import { useEffect, useState } from "react";
import { log } from "../lib/logger";
import type { MarkdownContentProps } from "./markdownContainer";
import type { MarkdownRenderer } from "./MarkdownRenderer";
import { PlainText } from "./PlainText";

export type { MarkdownContentProps } from "./markdownContainer";

let renderer: typeof MarkdownRenderer | null = null;
let loading: Promise<typeof MarkdownRenderer> | null = null;

// Loads the renderer once; every caller gets the same module.
export function loadMarkdownRenderer(): Promise<typeof MarkdownRenderer> {
  loading ??= import("./MarkdownRenderer").then(
    (module) => (renderer = module.MarkdownRenderer),
    (error: unknown) => {
      // A later text tries again; until then the text stays as it stands.
      loading = null;
      log.app.error("Failed to load the markdown renderer", { error: String(error) });
      throw error;
    },
  );
  return loading;
}

export function MarkdownContent(props: MarkdownContentProps) {
  const [Renderer, setRenderer] = useState(() => renderer);
  useEffect(() => {
    if (Renderer) return;
    let shown = true;
    loadMarkdownRenderer().then(
      (loaded) => shown && setRenderer(() => loaded),
      () => {},
    );
    return () => {
      shown = false;
    };
  }, [Renderer]);
  if (Renderer) return <Renderer {...props} />;
  return <PlainText content={props.content} className={props.className} />;
}
