// The Profile tab: the driver's account and signing out.

import { Loader2, LogOut, User } from "lucide-react";
import { logout } from "../auth/useAuth";
import { useProfile } from "./useProfile";

function memberSince(createdAt: string | null | undefined): string | null {
  if (!createdAt) return null;
  const date = new Date(createdAt);
  return Number.isNaN(date.getTime()) ? null : date.toLocaleDateString(undefined, { month: "long", year: "numeric" });
}

export function ProfilePanel() {
  const { profile, isLoading, error, refresh } = useProfile();
  const user = profile?.user;
  const since = memberSince(user?.createdAt);

  return (
    <section className="flex flex-col gap-4 p-4" data-panel="profile">
      {error && (
        <p role="alert" className="rounded-lg border border-racing-error/60 bg-racing-error/15 px-3 py-2 text-sm text-red-300">
          {error}
        </p>
      )}
      {isLoading && !profile ? (
        <div className="flex justify-center py-8">
          <Loader2 className="h-6 w-6 animate-spin text-ai-primary" aria-label="Loading profile" />
        </div>
      ) : profile ? (
        <>
          <div className="flex items-center gap-4 rounded-xl border border-racing-border bg-racing-card p-4">
            {user?.image ? (
              <img src={user.image} alt={user.name || "User"} className="h-14 w-14 rounded-full object-cover" />
            ) : (
              <div className="flex h-14 w-14 items-center justify-center rounded-full bg-racing-border">
                <User className="h-7 w-7 text-white/60" aria-hidden="true" />
              </div>
            )}
            <div className="min-w-0">
              <p className="truncate font-semibold">{user?.name || "Racer"}</p>
              {user?.email && <p className="truncate text-sm text-white/60">{user.email}</p>}
              {since && <p className="text-xs text-white/40">Member since {since}</p>}
            </div>
          </div>
          <button
            type="button"
            className="flex items-center justify-center gap-2 rounded-lg border border-racing-error/60 px-4 py-2 text-sm text-red-300 hover:bg-racing-error/15"
            onClick={() => void logout()}
          >
            <LogOut className="h-4 w-4" aria-hidden="true" />
            Sign Out
          </button>
        </>
      ) : (
        <div className="flex flex-col items-center gap-3 py-8 text-white/60">
          <User className="h-10 w-10" aria-hidden="true" />
          <p>Not signed in</p>
          <button
            type="button"
            className="rounded-lg bg-ai-primary px-4 py-2 text-sm font-semibold text-racing-darker"
            onClick={() => void refresh()}
          >
            Sign In
          </button>
        </div>
      )}
    </section>
  );
}
