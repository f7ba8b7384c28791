// The offer of a newer version over the main shell: install now or later.

import { Download } from "lucide-react";
import { useUpdateCheck } from "./useUpdateCheck";

export function UpdateDialog() {
  const { update, dismissed, installing, error, installUpdate, dismiss } = useUpdateCheck();
  if (!update || dismissed) return null;
  return (
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/70" data-update-dialog>
      <div
        role="dialog"
        aria-modal="true"
        aria-labelledby="update-dialog-title"
        className="w-full max-w-sm rounded-xl border border-racing-border bg-racing-card p-6 shadow-2xl"
      >
        <div className="mb-3 flex items-center gap-2 text-ai-primary">
          <Download className="h-5 w-5" aria-hidden="true" />
          <h2 id="update-dialog-title" className="text-lg font-semibold text-white">
            Update Available
          </h2>
        </div>
        <p className="text-sm text-gray-300">
          Version <strong className="font-semibold text-white">{update.version}</strong> is ready to install.
        </p>
        {error && (
          <div className="mt-4 rounded-lg border border-red-500/40 bg-red-500/10 px-3 py-2 text-sm text-red-300" role="alert" data-update-error>
            {error}
          </div>
        )}
        <div className="mt-6 flex gap-3">
          <button
            type="button"
            onClick={() => void installUpdate()}
            disabled={installing}
            className="flex-1 rounded-lg bg-ai-primary px-4 py-2 text-sm font-medium text-black transition-opacity hover:opacity-90 disabled:opacity-50"
          >
            {installing ? "Installing…" : "Update Now"}
          </button>
          <button
            type="button"
            onClick={dismiss}
            disabled={installing}
            className="flex-1 rounded-lg border border-racing-border px-4 py-2 text-sm text-gray-300 transition-colors hover:bg-white/5 disabled:opacity-50"
          >
            Later
          </button>
        </div>
      </div>
    </div>
  );
}
