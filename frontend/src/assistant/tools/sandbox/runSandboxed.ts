// One code run: a dedicated module worker of its own, started from the run's
// modules as in-memory files, raced against the time limit. The worker is
// stopped when its answer, its error or the time limit comes, whichever is
// first; nothing of a run outlives it.
//
// Runs take turns: one worker runs at a time, and the others wait for it in
// the order they were asked for. Nothing bounds a worker's memory but its
// time limit, so a reply that asks for many runs at once must not hold a
// worker for each. A run's time limit starts when its turn comes.

import { buildCodeModule, buildHarnessModule, buildSealModule, buildSyntaxCheckScript } from "./sandboxScript";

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

// What the syntax check's first statement throws: seen, the code parsed.
const PARSED = "the code parses";

let lastRun: Promise<unknown> = Promise.resolve();

export function runSandboxed(code: string, timeLimitMs: number): Promise<SandboxOutcome> {
  const run = lastRun.then(() => runInWorker(code, timeLimitMs));
  lastRun = run.catch(() => {});
  return run;
}

function runInWorker(code: string, timeLimitMs: number): Promise<SandboxOutcome> {
  return new Promise((resolve, reject) => {
    const workers: Worker[] = [];
    const scriptUrls: string[] = [];
    const scriptUrl = (text: string) => {
      const url = URL.createObjectURL(new Blob([text], { type: "text/javascript" }));
      scriptUrls.push(url);
      return url;
    };
    let settled = false;
    const settle = () => {
      settled = true;
      clearTimeout(timer);
      for (const worker of workers) worker.terminate();
      for (const url of scriptUrls) URL.revokeObjectURL(url);
    };
    const timer = setTimeout(() => {
      if (settled) return;
      settle();
      reject(new Error(`Code execution timed out after ${timeLimitMs}ms`));
    }, timeLimitMs);
    let worker: Worker;
    try {
      worker = new Worker(scriptUrl(buildHarnessModule(scriptUrl(buildSealModule()), scriptUrl(buildCodeModule(code)))), { type: "module" });
      workers.push(worker);
    } catch (error) {
      settle();
      reject(error);
      return;
    }
    const fail = (message: string) => {
      if (settled) return;
      settle();
      reject(new Error(message || "Worker error"));
    };
    // A module that does not parse stops the worker with a bare event; the
    // code alone, parsed as a classic script, names the error.
    const nameSyntaxError = () => {
      try {
        const check = new Worker(scriptUrl(buildSyntaxCheckScript(code, PARSED)));
        workers.push(check);
        check.onerror = (event: ErrorEvent) => {
          event.preventDefault();
          fail(event.message?.includes(PARSED) ? "" : event.message);
        };
      } catch {
        fail("");
      }
    };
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
    // A failure outside the harness's try: the code does not parse, or its
    // own top level threw.
    worker.onerror = (event: Event) => {
      event.preventDefault();
      if (settled) return;
      if (event instanceof ErrorEvent && event.message) fail(event.message);
      else nameSyntaxError();
    };
  });
}
