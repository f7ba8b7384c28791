// The maker's server's own agent instructions, fetched in the background when
// the chat screen mounts and held for the page's life. At most one request
// every 5 minutes: only a completed request (whatever its status) starts
// that wait, so a failed transport or a missing sign-in is tried again at
// the next mount. A turn uses what is held when it starts.

import { serverBaseUrl } from "../config/baseUrls";
import { httpRequest } from "../lib/httpRequest";
import { log } from "../lib/logger";
import { invoke } from "../platform/native";

export const serverPromptPath = "/api/ai/system-prompt";
export const serverPromptRefreshIntervalMs = 300_000;

export interface ServerPromptCache {
  prompt: string | null;
  version: string | null;
  fetchedAt: number;
}

export const serverPromptCache: ServerPromptCache = { prompt: null, version: null, fetchedAt: 0 };

interface ServerPromptAnswer {
  hasUpdate?: boolean;
  prompt?: unknown;
  version?: unknown;
}

let inFlight = false;

function promptUrl(): string {
  const query = serverPromptCache.version === null ? "" : `?currentVersion=${encodeURIComponent(serverPromptCache.version)}`;
  return `${serverBaseUrl}${serverPromptPath}${query}`;
}

export async function refreshServerPrompt(): Promise<void> {
  if (inFlight || Date.now() - serverPromptCache.fetchedAt < serverPromptRefreshIntervalMs) return;
  inFlight = true;
  try {
    const token = await invoke<string | null>("get_auth_token");
    if (!token) return;
    const answer = await httpRequest(promptUrl(), { method: "GET", headers: { Authorization: `Bearer ${token}` } });
    if (answer.ok) {
      const body = await answer.json<ServerPromptAnswer>();
      if (body?.hasUpdate !== false && typeof body?.prompt === "string" && body.prompt !== "") {
        serverPromptCache.prompt = body.prompt;
        serverPromptCache.version = body.version === undefined || body.version === null ? null : String(body.version);
        log.ai.info("System prompt updated", { version: serverPromptCache.version });
      }
    }
    serverPromptCache.fetchedAt = Date.now();
  } catch (error) {
    log.ai.warn("Failed to fetch cloud prompt", error instanceof Error ? { error: error.message } : { error });
  } finally {
    inFlight = false;
  }
}
