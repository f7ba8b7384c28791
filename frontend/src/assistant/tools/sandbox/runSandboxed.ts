// One code run: a dedicated worker of its own, started from the run's script
// as an in-memory file, raced against the time limit. The worker is stopped
// when its answer, its error or the time limit comes, whichever is first;
// nothing of a run outlives it.

import { buildSandboxScript } from "./sandboxScript";

// Results longer than this as JSON text are passed on cut, as text.
export const MAX_RESULT_CHARS = 50000;

export interface SandboxOutcome {
  returnValue: unknown;
  logs: string[];
  executionTime: number;
}

interface WorkerAnswer {
  success?: boolean;
  returnValue?: unknown;
  logs?: string[];
  executionTime?: number;
  error?: string;
}

function passedOn(value: unknown): unknown {
  let text: string | undefined;
  try {
    text = JSON.stringify(value);
  } catch {
    return String(value);
  }
  return text !== undefined && text.length > MAX_RESULT_CHARS ? `${text.slice(0, MAX_RESULT_CHARS)}... (truncated)` : value;
}

export function runSandboxed(code: string, timeLimitMs: number): Promise<SandboxOutcome> {
  return new Promise((resolve, reject) => {
    let worker: Worker | undefined;
    let scriptUrl: string | undefined;
    let settled = false;
    const settle = () => {
      settled = true;
      clearTimeout(timer);
      worker?.terminate();
      if (scriptUrl) URL.revokeObjectURL(scriptUrl);
    };
    const timer = setTimeout(() => {
      if (settled) return;
      settle();
      reject(new Error(`Code execution timed out after ${timeLimitMs}ms`));
    }, timeLimitMs);
    try {
      scriptUrl = URL.createObjectURL(new Blob([buildSandboxScript(code)], { type: "application/javascript" }));
      worker = new Worker(scriptUrl);
    } catch (error) {
      settle();
      reject(error);
      return;
    }
    worker.onmessage = (event: MessageEvent<WorkerAnswer>) => {
      if (settled) return;
      settle();
      const answer = event.data;
      if (answer?.success === true) {
        resolve({ returnValue: passedOn(answer.returnValue), logs: answer.logs ?? [], executionTime: answer.executionTime ?? 0 });
      } else {
        reject(new Error(answer?.error ?? "Unknown execution error"));
      }
    };
    worker.onmessageerror = () => {
      if (settled) return;
      settle();
      reject(new Error("Unknown execution error"));
    };
    // A failure outside the harness's try: the code does not parse.
    worker.onerror = (event: ErrorEvent) => {
      event.preventDefault();
      if (settled) return;
      settle();
      reject(new Error(event.message || "Worker error"));
    };
  });
}
