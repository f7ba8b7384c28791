// One message card of the popup window, styled by its priority: a header to
// drag the window by, the body (a two-line preview for compact cards, else
// the reply's rich blocks in the shared renderer's compact form), and
// for urgent cards the footer that tells which model answered and what the
// character may do on its own.

import { GripVertical, X } from "lucide-react";
import { motion } from "motion/react";
import type { MouseEvent as ReactMouseEvent } from "react";
import { RichContent } from "../rich/RichContent";
import type { RichBlock } from "../rich/richBlocks";
import { type PopupMessage, type PopupPriority, type PopupRuntimeMeta, previewTextOf } from "./popupMessage";

interface PriorityStyle {
  border: string;
  glow: string;
  accent: string;
  badge: string;
}

const priorityStyles: Record<PopupPriority, PriorityStyle> = {
  high: { border: "rgba(239, 68, 68, 0.6)", glow: "rgba(239,68,68,0.15)", accent: "#ef4444", badge: "URGENT" },
  normal: { border: "rgba(6, 182, 212, 0.4)", glow: "rgba(6,182,212,0.1)", accent: "#06b6d4", badge: "INFO" },
  low: { border: "rgba(148, 163, 184, 0.4)", glow: "rgba(148,163,184,0.08)", accent: "#94a3b8", badge: "TIP" },
};

export function runtimeChips(meta: PopupRuntimeMeta): string[] {
  return [
    (meta.modelProvider ?? "cloud").toUpperCase(),
    meta.modelId ?? "default",
    meta.allowProactiveCoaching === false ? "P-Off" : "P-On",
    meta.allowHighPriorityVoice === false ? "HV-Off" : "HV-On",
  ];
}

interface PopupCardProps {
  message: PopupMessage;
  expanded: boolean;
  onDismiss(): void;
  onToggleExpanded(): void;
  onDragStart(event: ReactMouseEvent): void;
}

export function PopupCard({ message, expanded, onDismiss, onToggleExpanded, onDragStart }: PopupCardProps) {
  const priority = message.priority ?? "normal";
  const style = priorityStyles[priority];
  const blocks = message.richContent ?? [];
  const collapsed = message.compactPreview === true && !expanded;
  return (
    <motion.article
      data-popup-card={message.id}
      data-priority={priority}
      initial={{ opacity: 0, x: 40 }}
      animate={{ opacity: 1, x: 0 }}
      transition={{ duration: 0.15 }}
      className="relative flex max-h-[300px] w-full flex-col overflow-hidden rounded-lg"
      style={{ backgroundColor: "rgba(10, 14, 20, 0.95)", border: `1px solid ${style.border}`, boxShadow: `0 0 18px ${style.glow}` }}
    >
      <div className="h-0.5 w-full shrink-0" style={{ backgroundColor: style.accent }} />
      <header className="flex shrink-0 items-center gap-2 px-3 pt-2 pb-1">
        <div className="flex min-w-0 flex-1 cursor-move items-center gap-1.5 select-none" data-drag-handle onMouseDown={onDragStart}>
          <GripVertical className="h-3.5 w-3.5 shrink-0 text-white/40" />
          <span className="truncate text-[10px] font-semibold tracking-[0.15em] text-white/70 uppercase">
            {message.characterName || "Engineer"}
          </span>
        </div>
        <span className="flex items-center gap-1 text-[10px] font-semibold tracking-wider" style={{ color: style.accent }}>
          <span className="h-1.5 w-1.5 rounded-full" style={{ backgroundColor: style.accent }} />
          {style.badge}
        </span>
        <button type="button" aria-label="Close" className="rounded p-0.5 text-white/50 hover:text-white" onClick={onDismiss}>
          <X className="h-3.5 w-3.5" />
        </button>
      </header>
      <div className="max-h-[220px] overflow-y-auto px-3 pb-2 text-sm leading-snug text-white/90">
        {collapsed ? (
          <p className="line-clamp-2">{previewTextOf(message)}</p>
        ) : blocks.length > 0 ? (
          // The other window's blocks arrive as plain JSON; the shared renderer reads every field defensively.
          <RichContent
            blocks={blocks as unknown as readonly RichBlock[]}
            compact
            onButtonClick={(button) => console.log("[PopupWindow] Button clicked:", button)}
          />
        ) : (
          <p className="whitespace-pre-wrap">{message.content}</p>
        )}
        {message.compactPreview && (
          <button type="button" className="mt-1 text-xs font-medium hover:underline" style={{ color: style.accent }} onClick={onToggleExpanded}>
            {collapsed ? "Expand" : "Collapse"}
          </button>
        )}
      </div>
      {priority === "high" && message.runtimeMeta && (
        <footer className="flex shrink-0 flex-wrap gap-1 px-3 pb-2">
          {runtimeChips(message.runtimeMeta).map((chip, index) => (
            <span key={index} className="rounded bg-white/10 px-1.5 py-0.5 font-mono text-[9px] text-white/60">
              {chip}
            </span>
          ))}
        </footer>
      )}
    </motion.article>
  );
}
