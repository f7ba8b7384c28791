// Tells the driver, above the chat, while laps are not being saved; gone as
// soon as the stores take writes again.

import { TriangleAlert } from "lucide-react";
import { unsavedLapsText, useUnsavedLaps } from "../live/unsavedLaps";

export function UnsavedLapsNotice() {
  const laps = useUnsavedLaps((state) => state.laps);
  if (laps.length === 0) return null;
  return (
    <div className="flex items-start gap-2 rounded-lg border border-red-500/40 bg-red-500/10 px-3 py-2 text-xs text-red-200" role="alert" data-unsaved-laps={laps.length}>
      <TriangleAlert className="mt-0.5 h-3.5 w-3.5 shrink-0 text-red-300" />
      <span>{unsavedLapsText(laps)}</span>
    </div>
  );
}
