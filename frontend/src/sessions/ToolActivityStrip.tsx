// The tools of the session's turn: those still running, however long they
// take, and those that ended less than 30 s after they began.

import { Check, LoaderCircle, Wrench, X } from "lucide-react";
import { useEffect, useState } from "react";
import { toolLabel } from "../chat/toolLabels";
import { cx } from "../lib/classNames";
import { type ExecutingTool, useConversationStore } from "../stores/conversationStore";

export const recentToolMs = 30_000;

export function stripTools(tools: readonly ExecutingTool[], now: number): ExecutingTool[] {
  return tools.filter((tool) => tool.status === "executing" || now - tool.startedAt < recentToolMs);
}

const chipLooks: Record<ExecutingTool["status"], string> = {
  executing: "border-yellow-500/30 bg-yellow-500/10 text-yellow-300",
  completed: "border-green-500/30 bg-green-500/10 text-green-300",
  error: "border-red-500/30 bg-red-500/10 text-red-300",
};

function ToolChip({ tool, now }: { tool: ExecutingTool; now: number }) {
  const seconds = Math.floor((now - tool.startedAt) / 1000);
  return (
    <span className={cx("flex items-center gap-1 rounded-full border px-2 py-0.5 text-[11px]", chipLooks[tool.status])} data-tool-chip={tool.status}>
      {tool.status === "executing" && <LoaderCircle className="h-3 w-3 animate-spin" aria-hidden="true" />}
      {tool.status === "completed" && <Check className="h-3 w-3" aria-hidden="true" />}
      {tool.status === "error" && <X className="h-3 w-3" aria-hidden="true" />}
      {toolLabel(tool.name)}
      {tool.status === "executing" && seconds > 0 && <span className="font-mono tabular-nums">({seconds}s)</span>}
    </span>
  );
}

export function ToolActivityStrip() {
  const tools = useConversationStore((state) => state.executingTools);
  const isStreaming = useConversationStore((state) => state.isStreaming);
  // Drawn again every second: a running tool's seconds count up and old ones drop off.
  const [, setTick] = useState(0);
  useEffect(() => {
    if (tools.length === 0) return;
    const timer = setInterval(() => setTick((tick) => tick + 1), 1000);
    return () => clearInterval(timer);
  }, [tools.length]);
  const now = Date.now();
  const shown = stripTools(tools, now);
  if (shown.length === 0) return null;
  return (
    <div className="flex flex-col gap-1.5 rounded-lg border border-racing-border bg-racing-card/60 px-3 py-2" data-tool-activity>
      <span className="flex items-center gap-1.5 text-[11px] text-gray-400">
        <Wrench className="h-3 w-3" aria-hidden="true" />
        {isStreaming ? "Working on your request..." : "Tools used"}
      </span>
      <div className="flex flex-wrap gap-1.5">
        {shown.map((tool) => (
          <ToolChip key={tool.id} tool={tool} now={now} />
        ))}
      </div>
    </div>
  );
}
