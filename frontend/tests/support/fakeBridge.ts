// A scripted stand-in for the native bridge, for both test layers: the same
// function is installed into jsdom by the unit tests and into Chromium by an
// init script. It must stay self-contained (Playwright sends its source text).

export type FakeAnswer = { value: unknown; delayMs?: number } | { error: string; delayMs?: number };

export interface FakeBridgeScript {
  label?: string;
  // Answers by command name; a list is answered in order, its last answer
  // repeating. A command without an entry is refused as the native side does.
  // An HTTP command (one with a `url` argument) is first looked up as
  // "<name> <METHOD> <url>", so that each address can have answers of its own.
  commands?: Record<string, FakeAnswer | FakeAnswer[]>;
}

export interface FakeCall {
  name: string;
  args: Record<string, unknown>;
}

export interface FakeBridgeControl {
  calls: FakeCall[];
  emitted: { event: string; payload: unknown; target?: string }[];
  // Sends an event to this page's listeners, as the native side would.
  deliver(event: string, payload: unknown): void;
  listenerCount(event: string): number;
}

export function installFakeBridge(target: Window, script: FakeBridgeScript): FakeBridgeControl {
  const answered = new Map<string, number>();
  const listeners = new Map<string, Set<(event: { event: string; payload: unknown }) => void>>();
  const control: FakeBridgeControl = {
    calls: [],
    emitted: [],
    deliver(event, payload) {
      for (const handler of Array.from(listeners.get(event) ?? [])) handler({ event, payload: JSON.parse(JSON.stringify(payload ?? null)) });
    },
    listenerCount: (event) => listeners.get(event)?.size ?? 0,
  };

  function answerOf(name: string, args: Record<string, unknown>): FakeAnswer | undefined {
    const commands = script.commands ?? {};
    const routed = typeof args.url === "string" ? `${name} ${String(args.method ?? "GET").toUpperCase()} ${args.url}` : undefined;
    const key = routed !== undefined && routed in commands ? routed : name;
    const entry = commands[key];
    if (!Array.isArray(entry)) return entry;
    const index = answered.get(key) ?? 0;
    answered.set(key, index + 1);
    return entry[Math.min(index, entry.length - 1)];
  }

  function invoke(name: string, args?: Record<string, unknown>): Promise<unknown> {
    control.calls.push({ name, args: JSON.parse(JSON.stringify(args ?? {})) });
    const answer = answerOf(name, args ?? {});
    return new Promise((resolve, reject) => {
      const settle = () => {
        if (!answer) reject(`Command ${name} not found`);
        else if ("error" in answer) reject(answer.error);
        else resolve(JSON.parse(JSON.stringify(answer.value ?? null)));
      };
      if (answer?.delayMs) setTimeout(settle, answer.delayMs);
      else queueMicrotask(settle);
    });
  }

  // Events for the application's other windows, where a test joins two pages.
  const relay = (event: string, payload: unknown, label?: string) =>
    (target as unknown as { __relayEvent?: (event: string, payload: unknown, label?: string) => void }).__relayEvent?.(event, payload, label);

  const bridge = {
    label: script.label ?? "main",
    invoke,
    listen(event: string, handler: (event: { event: string; payload: unknown }) => void) {
      if (!listeners.has(event)) listeners.set(event, new Set());
      const wrapped = (delivered: { event: string; payload: unknown }) => handler(delivered);
      listeners.get(event)!.add(wrapped);
      return () => {
        listeners.get(event)?.delete(wrapped);
      };
    },
    emit(event: string, payload?: unknown) {
      control.emitted.push({ event, payload: payload ?? null });
      control.deliver(event, payload);
      relay(event, payload ?? null);
      return Promise.resolve();
    },
    emitTo(label: string, event: string, payload?: unknown) {
      control.emitted.push({ event, payload: payload ?? null, target: label });
      if (label === bridge.label) control.deliver(event, payload);
      else relay(event, payload ?? null, label);
      return Promise.resolve();
    },
  };
  Object.defineProperty(target, "__KERBWISE__", { value: bridge, configurable: true });
  Object.defineProperty(target, "__fakeBridge", { value: control, configurable: true });
  return control;
}
