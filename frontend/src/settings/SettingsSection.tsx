// A collapsible section of the settings panel.

import { ChevronDown } from "lucide-react";
import { AnimatePresence, motion } from "motion/react";
import type { ReactNode } from "react";

interface Props {
  id: string;
  title: string;
  icon: ReactNode;
  open: boolean;
  toggle(): void;
  children: ReactNode;
}

export function SettingsSection({ id, title, icon, open, toggle, children }: Props) {
  return (
    <div className="rounded-xl border border-racing-border bg-racing-card" data-section={id}>
      <button type="button" className="flex w-full items-center gap-2 px-4 py-3 text-left" aria-expanded={open} onClick={toggle}>
        <span className="text-ai-primary">{icon}</span>
        <span className="flex-1 text-sm font-semibold">{title}</span>
        <ChevronDown className={`h-4 w-4 transition-transform ${open ? "rotate-180" : ""}`} aria-hidden="true" />
      </button>
      <AnimatePresence initial={false}>
        {open && (
          <motion.div
            initial={{ height: 0, opacity: 0 }}
            animate={{ height: "auto", opacity: 1 }}
            exit={{ height: 0, opacity: 0 }}
            transition={{ duration: 0.2 }}
            className="overflow-hidden"
          >
            <div className="flex flex-col gap-4 border-t border-racing-border px-4 py-4">{children}</div>
          </motion.div>
        )}
      </AnimatePresence>
    </div>
  );
}
