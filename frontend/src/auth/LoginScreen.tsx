// The sign-in screen: browser sign-in through the maker's web site, or a
// session token pasted by hand.

import { ChevronDown, ChevronUp, KeyRound, Loader2, LogIn, Mic, Radar } from "lucide-react";
import { motion } from "motion/react";
import { type FormEvent, type ReactNode, useState } from "react";
import { useAuth } from "./useAuth";

function Appear({ delay, children, className }: { delay: number; children: ReactNode; className?: string }) {
  return (
    <motion.div
      className={className}
      initial={{ opacity: 0, y: 12 }}
      animate={{ opacity: 1, y: 0 }}
      transition={{ duration: 0.4, delay }}
    >
      {children}
    </motion.div>
  );
}

function Chip({ icon, label }: { icon: ReactNode; label: string }) {
  return (
    <span className="flex items-center gap-1 rounded-full border border-racing-border bg-racing-card/80 px-3 py-1 text-xs text-white/70">
      {icon}
      {label}
    </span>
  );
}

function Spinner({ className = "h-5 w-5" }: { className?: string }) {
  return <Loader2 className={`${className} animate-spin`} aria-hidden="true" />;
}

function TokenForm({ submit }: { submit(token: string): Promise<boolean> }) {
  const [open, setOpen] = useState(false);
  const [token, setToken] = useState("");
  const [formError, setFormError] = useState<string | null>(null);
  const [checking, setChecking] = useState(false);
  const blank = token.trim() === "";

  const onSubmit = async (event: FormEvent) => {
    event.preventDefault();
    if (blank) return;
    setFormError(null);
    setChecking(true);
    const accepted = await submit(token.trim());
    setChecking(false);
    if (!accepted) setFormError("Token validation failed");
  };

  return (
    <div className="mt-4 w-full">
      <button
        type="button"
        className="mx-auto flex items-center gap-1 text-sm text-white/60 hover:text-white"
        onClick={() => setOpen(!open)}
        aria-expanded={open}
      >
        <KeyRound className="h-4 w-4" aria-hidden="true" />
        Sign in with Token
        {open ? <ChevronUp className="h-4 w-4" aria-hidden="true" /> : <ChevronDown className="h-4 w-4" aria-hidden="true" />}
      </button>
      {open && (
        <form className="mt-3 flex flex-col gap-2 text-left" onSubmit={onSubmit}>
          <label htmlFor="session-token" className="text-xs font-medium text-white/70">
            Session Token
          </label>
          <input
            id="session-token"
            type="password"
            autoComplete="off"
            className="rounded-lg border border-racing-border bg-racing-darker px-3 py-2 text-sm text-white outline-none focus:border-ai-primary"
            placeholder="Paste your session token..."
            value={token}
            onChange={(event) => setToken(event.target.value)}
          />
          <p className="text-xs text-white/40">Sign in on the Norvella website and copy the session token from your account page.</p>
          {formError && (
            <p role="alert" className="text-xs text-red-400">
              {formError}
            </p>
          )}
          <button
            type="submit"
            className="flex items-center justify-center gap-2 rounded-lg border border-ai-primary/60 px-3 py-2 text-sm font-medium text-ai-primary hover:bg-ai-primary/10 disabled:opacity-40"
            disabled={blank || checking}
          >
            {checking ? (
              <>
                <Spinner className="h-4 w-4" />
                Validating...
              </>
            ) : (
              "Login with Token"
            )}
          </button>
        </form>
      )}
    </div>
  );
}

export function LoginScreen() {
  const auth = useAuth();
  return (
    <main className="relative flex h-full w-full items-center justify-center overflow-hidden bg-racing-darker p-6" data-screen="sign-in">
      <div className="pointer-events-none absolute -left-32 -top-32 h-96 w-96 rounded-full bg-ai-primary/10 blur-3xl" />
      <div className="pointer-events-none absolute -bottom-32 -right-32 h-96 w-96 rounded-full bg-ai-secondary/15 blur-3xl" />
      <div className="relative flex w-full max-w-sm flex-col items-center text-center">
        <Appear delay={0.1} className="flex flex-col items-center gap-2">
          <div className="rounded-2xl border border-racing-border bg-racing-card p-3">
            <img src="/norvella-logo-only.png" alt="Kerbwise" className="h-16 w-16" />
          </div>
          <h1 className="font-racing text-2xl tracking-widest text-ai-primary">Kerbwise</h1>
          <p className="text-sm text-white/60">Your AI Racing Engineer</p>
        </Appear>
        <Appear delay={0.2} className="mt-3 flex gap-2">
          <Chip icon={<Mic className="h-3 w-3" aria-hidden="true" />} label="Voice Control" />
          <Chip icon={<Radar className="h-3 w-3" aria-hidden="true" />} label="Real-time Intel" />
        </Appear>
        <Appear delay={0.3} className="mt-6 w-full rounded-2xl border border-racing-border bg-racing-card/90 p-6 shadow-xl">
          {auth.authWindow ? (
            <div className="flex flex-col items-center gap-3" data-card="waiting">
              <div className="flex h-14 w-14 animate-pulse items-center justify-center rounded-full bg-ai-primary/15">
                <Spinner className="h-6 w-6 text-ai-primary" />
              </div>
              <h2 className="text-lg font-semibold">Waiting for sign in...</h2>
              <p className="text-sm text-white/60">
                Complete sign in on the Norvella website in your browser. It will prompt you to reopen the app when ready.
              </p>
              <button
                type="button"
                className="rounded-lg border border-racing-border px-4 py-2 text-sm text-white/80 hover:bg-white/5"
                onClick={auth.cancelAuth}
              >
                Cancel
              </button>
            </div>
          ) : (
            <div className="flex flex-col items-center gap-3" data-card="sign-in">
              <p className="text-sm text-white/80">Sign in to get started</p>
              <button
                type="button"
                className="flex w-full items-center justify-center gap-2 rounded-lg bg-ai-primary px-4 py-2.5 font-semibold text-racing-darker hover:bg-ai-primary/90 disabled:opacity-60"
                onClick={() => void auth.loginWithDuskmere()}
                disabled={auth.isLoading}
                aria-label="Sign In"
              >
                {auth.isLoading ? (
                  <Spinner />
                ) : (
                  <>
                    <LogIn className="h-4 w-4" aria-hidden="true" />
                    Sign In
                  </>
                )}
              </button>
              <p className="text-xs text-white/40">Opens the Norvella desktop launch page in your browser</p>
              <TokenForm submit={auth.loginWithManualToken} />
            </div>
          )}
        </Appear>
        {auth.error && (
          <Appear delay={0} className="mt-4 w-full rounded-lg border border-racing-error/60 bg-racing-error/15 px-4 py-2 text-sm text-red-300">
            <p role="alert">{auth.error}</p>
          </Appear>
        )}
        <Appear delay={0.6} className="mt-6">
          <p className="text-xs text-white/40">By continuing, you agree to our Terms & Privacy Policy</p>
        </Appear>
      </div>
    </main>
  );
}
