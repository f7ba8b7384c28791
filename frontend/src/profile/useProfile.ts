// The driver's account profile from the maker's server, kept for a minute:
// a second panel shown within that minute asks nothing.

import { useCallback, useEffect, useState } from "react";
import { onSessionTokenChange } from "../auth/signInState";
import { serverBaseUrl } from "../config/baseUrls";
import { httpRequest } from "../lib/httpRequest";
import { log } from "../lib/logger";
import { invoke } from "../platform/native";

export interface Profile {
  user?: { image?: string | null; name?: string | null; email?: string | null; createdAt?: string | null };
  [member: string]: unknown;
}

export const profileCacheMs = 60_000;

const cache: { data: Profile | null; fetchedAt: number } = { data: null, fetchedAt: 0 };

// Another sign-in is another account: its profile is asked for anew.
onSessionTokenChange(() => {
  cache.data = null;
  cache.fetchedAt = 0;
});

type Fetched = { profile: Profile | null; error: string | null };

export async function fetchProfile(force: boolean): Promise<Fetched> {
  if (!force && cache.data && Date.now() - cache.fetchedAt < profileCacheMs) return { profile: cache.data, error: null };
  try {
    const token = await invoke<string | null>("get_auth_token");
    if (!token) return { profile: null, error: "Not authenticated" };
    const answer = await httpRequest(`${serverBaseUrl}/api/kw/profile`, {
      headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
    });
    if (answer.status === 401) return { profile: null, error: "Session expired. Please log in again." };
    if (!answer.ok) {
      const body = await answer.json<{ error?: unknown } | null>().catch(() => null);
      return { profile: null, error: typeof body?.error === "string" ? body.error : `Error ${answer.status}` };
    }
    const profile = await answer.json<Profile>();
    cache.data = profile;
    cache.fetchedAt = Date.now();
    return { profile, error: null };
  } catch (error) {
    log.api.error("Profile fetch error", error);
    const message = error instanceof Error ? error.message : typeof error === "string" ? error : "";
    return { profile: null, error: message || "Failed to load profile" };
  }
}

export function useProfile() {
  const [profile, setProfile] = useState<Profile | null>(null);
  const [isLoading, setLoading] = useState(true);
  const [error, setError] = useState<string | null>(null);

  const load = useCallback(async (force: boolean) => {
    setLoading(true);
    const fetched = await fetchProfile(force);
    setProfile(fetched.profile);
    setError(fetched.error);
    setLoading(false);
  }, []);

  useEffect(() => {
    void load(false);
  }, [load]);

  const refresh = useCallback(() => load(true), [load]);
  return { profile, isLoading, error, refresh };
}
