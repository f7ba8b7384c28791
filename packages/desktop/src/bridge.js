// The page bridge: injected at document start into the top frame of the
// application's own pages only. The two placeholders are replaced by JSON
// string literals when the window is created.
(function () {
  "use strict";
  if (window.__KERBWISE__) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.kerbwise;
  if (!channel) return;
  const post = channel.postMessage.bind(channel);
  const token = "@TOKEN@";
  const label = "@LABEL@";
  const listeners = new Map(); // event name -> Map(id -> handler)
  let nextListenerId = 1;

  function send(kind, name, args) {
    return post(JSON.stringify({ t: token, k: kind, n: name, a: args === undefined ? {} : args }));
  }

  // Resolves with the command's answer; rejects with its error text itself.
  function invoke(name, args) {
    if (typeof name !== "string") return Promise.reject("invoke needs a command name");
    let sent;
    try {
      sent = send("invoke", name, args === undefined ? {} : args);
    } catch (error) {
      return Promise.reject(String(error));
    }
    return sent.then(
      (text) => {
        let reply;
        try {
          reply = JSON.parse(text);
        } catch (error) {
          throw "The command's answer is not valid JSON";
        }
        if (reply && reply.ok === true) return reply.value;
        throw reply && typeof reply.error === "string" ? reply.error : "The command failed";
      },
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

  // Called by the native side with the event name and its payload as JSON text.
  function deliver(event, payloadText) {
    const byId = listeners.get(event);
    if (!byId || byId.size === 0) return;
    let payload;
    try {
      payload = JSON.parse(payloadText);
    } catch (error) {
      console.error("[bridge] event " + event + " carries invalid JSON");
      return;
    }
    for (const handler of Array.from(byId.values())) {
      try {
        handler({ event, payload });
      } catch (error) {
        console.error("[bridge] listener of " + event + " failed:", error);
      }
    }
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

  const bridge = { label, invoke, listen, emit, emitTo };
  Object.defineProperty(bridge, "__deliver", { value: deliver });
  Object.freeze(bridge);
  Object.defineProperty(window, "__KERBWISE__", { value: bridge, writable: false, configurable: false });

  const ready = () => send("ready", "", {}).catch(() => {});
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", ready, { once: true });
  else ready();
})();
