// A drop-down in the page's dark style. The web view draws a plain select
// in the desktop's own (light) theme, so this one draws its own box and
// chevron.

import { ChevronDown } from "lucide-react";
import type { ReactNode } from "react";

interface Props {
  id: string;
  value: string;
  onChange(value: string): void;
  children: ReactNode;
}

export function SelectField({ id, value, onChange, children }: Props) {
  return (
    <div className="relative">
      <select
        id={id}
        value={value}
        onChange={(event) => onChange(event.target.value)}
        className="w-full appearance-none rounded-lg border border-racing-border bg-racing-darker py-2 pl-3 pr-9 text-sm text-white outline-none [color-scheme:dark] focus:border-ai-primary"
      >
        {children}
      </select>
      <ChevronDown className="pointer-events-none absolute right-3 top-1/2 h-4 w-4 -translate-y-1/2 text-white/50" aria-hidden="true" />
    </div>
  );
}
