// The screen shown while nobody is signed in.
export function SignInScreen() {
  return (
    <main className="flex h-full w-full flex-col items-center justify-center gap-3">
      <img src="/norvella-logo-only.png" alt="Kerbwise" className="h-20 w-20" />
      <h1 className="font-racing text-2xl tracking-widest text-ai-primary">Kerbwise</h1>
      <p className="text-sm text-white/60">Your AI Racing Engineer</p>
      <p className="text-sm text-white/80">Sign in to get started</p>
    </main>
  );
}
