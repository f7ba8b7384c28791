// The profile group: the signed-in user's account profile from the maker's server.

import { serverBaseUrl } from "../../config/baseUrls";
import { httpRequest } from "../../lib/httpRequest";
import { log } from "../../lib/logger";
import { invoke } from "../../platform/native";
import type { AssistantTool } from "../assistantTool";
import { registerToolGroup } from "../toolGroup";
import { fail, type ToolOutcome, succeed } from "../toolOutcome";

interface AccountProfile {
  user: { email: string; name?: string | null; createdAt: string };
}

async function userProfile(): Promise<ToolOutcome> {
  try {
    const token = await invoke<string | null>("get_auth_token");
    if (!token) return fail("Not authenticated. Please log in first.");
    const answer = await httpRequest(`${serverBaseUrl}/api/kw/profile`, {
      headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
    });
    if (!answer.ok) return fail(`Failed to fetch profile: ${answer.status}`);
    const { user } = await answer.json<AccountProfile>();
    return succeed({
      email: user.email,
      name: user.name || "Racer",
      memberSince: new Date(user.createdAt).toLocaleDateString("en-US", { month: "long", year: "numeric" }),
    });
  } catch (error) {
    // A refused native command carries its text but no message.
    return fail((error instanceof Error && error.message) || "Failed to get profile");
  }
}

export const profileTools: AssistantTool[] = [
  {
    name: "get_user_profile",
    description:
      "Get the current user's Duskmere profile information including email and name. Use when user asks about their account, profile, or who they are.",
    category: "utility",
    location: "cloud",
    requiresAuth: true,
    cacheable: true,
    cacheTTL: 60,
    parameters: { type: "object", properties: {} },
    execute: userProfile,
  },
];

export function registerProfileTools(): void {
  registerToolGroup(profileTools, (count) => log.ai.debug("Registered profile tools", { count }));
}
