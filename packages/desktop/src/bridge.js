// The page bridge: injected at document start into the top frame of the
// application's own pages only. The placeholders are replaced by JSON
// string literals when the window is created.
//
// Calls go as JSON text by script message. A call with a Uint8Array among
// its arguments goes instead as one POST to the page scheme's bridge path,
// the arguments' bytes as they are behind the JSON of the rest; a command
// that answers bytes gives the caller a Uint8Array (taken the same way when
// the call went by script message).
(function () {
  "use strict";
  if (window.__KERBWISE__) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.kerbwise;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const fetchNative = window.fetch.bind(window);
  const encoder = new TextEncoder();
  const token = "@TOKEN@";
  const label = "@LABEL@";
  const bytesEndpoint = "@ENDPOINT@";
  const listeners = new Map(); // event name -> Map(id -> handler)
  let nextListenerId = 1;

  function send(kind, name, args) {
    return post(JSON.stringify({ t: token, k: kind, n: name, a: args === undefined ? {} : args }));
  }

  // An envelope {ok, value | error | bytes} as the native side writes it.
  function settle(reply) {
    if (reply && reply.ok === true) return typeof reply.bytes === "string" ? takeBytes(reply.bytes) : reply.value;
    throw reply && typeof reply.error === "string" ? reply.error : "The command failed";
  }

  function parsed(text) {
    try {
      return JSON.parse(text);
    } catch (error) {
      throw "The command's answer is not valid JSON";
    }
  }

  // One message with its byte parts: a 4-byte little-endian length, the
  // message's JSON, then the parts' bytes in order.
  function frame(message, parts) {
    const head = encoder.encode(JSON.stringify(message));
    let size = 4 + head.length;
    for (const part of parts) size += part.length;
    const body = new Uint8Array(size);
    new DataView(body.buffer).setUint32(0, head.length, true);
    body.set(head, 4);
    let at = 4 + head.length;
    for (const part of parts) {
      body.set(part, at);
      at += part.length;
    }
    return body;
  }

  async function exchange(message, parts) {
    let response;
    try {
      response = await fetchNative(bytesEndpoint, { method: "POST", body: frame(message, parts), cache: "no-store" });
    } catch (error) {
      throw error && error.message ? error.message : String(error);
    }
    const type = response.headers.get("Content-Type") || "";
    if (type.startsWith("application/octet-stream")) return new Uint8Array(await response.arrayBuffer());
    return settle(parsed(await response.text()));
  }

  function takeBytes(ticket) {
    return exchange({ t: token, k: "answer", n: ticket }, []);
  }

  function invokeWithBytes(name, args, byteKeys) {
    const rest = {};
    for (const key of Object.keys(args)) if (!byteKeys.includes(key)) rest[key] = args[key];
    const parts = byteKeys.map((key) => args[key]);
    const sizes = byteKeys.map((key) => [key, args[key].length]);
    return exchange({ t: token, k: "invoke", n: name, a: rest, b: sizes }, parts);
  }

  // Resolves with the command's answer; rejects with its error text itself.
  function invoke(name, args) {
    if (typeof name !== "string") return Promise.reject("invoke needs a command name");
    const given = args === undefined ? {} : args;
    const byteKeys =
      given && typeof given === "object" ? Object.keys(given).filter((key) => given[key] instanceof Uint8Array) : [];
    if (byteKeys.length > 0) return invokeWithBytes(name, given, byteKeys);
    let sent;
    try {
      sent = send("invoke", name, given);
    } catch (error) {
      return Promise.reject(String(error));
    }
    return sent.then(
      (text) => settle(parsed(text)),
      (error) => {
        throw error && error.message ? error.message : String(error);
      },
    );
  }

  function listen(event, handler) {
    if (typeof event !== "string" || typeof handler !== "function") throw new TypeError("listen(event, handler)");
    let byId = listeners.get(event);
    if (!byId) {
      byId = new Map();
      listeners.set(event, byId);
    }
    const id = nextListenerId++;
    byId.set(id, handler);
    invoke("plugin:event|listen", { event }).catch((error) => console.error("[bridge] listen " + event + ": " + error));
    return function unlisten() {
      if (!byId.delete(id)) return;
      invoke("plugin:event|unlisten", { event }).catch(() => {});
    };
  }

  function emit(event, payload) {
    return invoke("plugin:event|emit", { event, payload: payload === undefined ? null : payload }).then(() => undefined);
  }

  function emitTo(target, event, payload) {
    return invoke("plugin:event|emit_to", { target, event, payload: payload === undefined ? null : payload }).then(
      () => undefined,
    );
  }

  function dispatch(event, payload) {
    const byId = listeners.get(event);
    if (!byId || byId.size === 0) return;
    for (const handler of Array.from(byId.values())) {
      try {
        handler({ event, payload });
      } catch (error) {
        console.error("[bridge] listener of " + event + " failed:", error);
      }
    }
  }

  // Called by the native side with the events emitted since its last
  // delivery, in order, as the JSON text of [[event, payload], ...]: one
  // call for many events, and each one still goes to its listeners alone.
  function deliverBatch(batchText) {
    let batch;
    try {
      batch = JSON.parse(batchText);
    } catch (error) {
      console.error("[bridge] a delivery of events is not valid JSON");
      return;
    }
    for (const [event, payload] of batch) dispatch(event, payload);
  }

  // Links with target "_blank" to web, mail and telephone addresses open in
  // the system's programs instead of inside the window.
  document.addEventListener("click", (clickEvent) => {
    let element = clickEvent.target;
    while (element && !(element instanceof HTMLAnchorElement)) element = element.parentElement;
    if (!element) return;
    const address = element.href;
    if (!address || element.target !== "_blank") return;
    if (!/^(https?:\/\/|mailto:|tel:)/.test(address)) return;
    clickEvent.preventDefault();
    invoke("plugin:shell|open", { path: address }).catch((error) => console.error("[bridge] open: " + error));
  });

  // What the page's content-security policy refuses goes to the
  // application's log: a refusal is a fault of the page, or content trying
  // what it must not do.
  document.addEventListener(
    "securitypolicyviolation",
    (refusal) => {
      const { effectiveDirective, blockedURI, sourceFile, lineNumber } = refusal;
      send("policy-refusal", "", { effectiveDirective, blockedURI, sourceFile, lineNumber }).catch(() => {});
    },
    true,
  );

  // A warning or error line of the page's logger, for the application's log
  // as well as the console: the driver's faults must show where the program's
  // own lines are read.
  function log(level, line) {
    if ((level !== "warn" && level !== "error") || typeof line !== "string") return;
    send("page-log", "", { level, line }).catch(() => {});
  }

  const bridge = { label, invoke, listen, emit, emitTo, log };
  Object.defineProperty(bridge, "__deliverBatch", { value: deliverBatch });
  Object.freeze(bridge);
  Object.defineProperty(window, "__KERBWISE__", { value: bridge, writable: false, configurable: false });

  const ready = () => send("ready", "", {}).catch(() => {});
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", ready, { once: true });
  else ready();
})();
