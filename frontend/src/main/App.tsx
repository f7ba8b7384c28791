// The root view: the loading screen until the stored sign-in has been read,
// then the sign-in screen, or the main shell for a signed-in user.

import { LoginScreen } from "../auth/LoginScreen";
import { useAuth } from "../auth/useAuth";
import { log } from "../lib/logger";
import { ChatScreen } from "./ChatScreen";

export type RootView = "loading" | "sign-in" | "main";

function LoadingScreen() {
  return (
    <div className="flex h-full w-full flex-col items-center justify-center gap-4">
      <div className="h-10 w-10 animate-spin rounded-full border-2 border-ai-primary/30 border-t-ai-primary" />
      <p className="text-sm text-white/60">Loading...</p>
    </div>
  );
}

export function App() {
  const auth = useAuth({
    onLoginSuccess: (user) => log.auth.info("Logged in", { email: user.email ?? "unknown" }),
    onLoginError: (error) => log.auth.error("Login error", { error }),
    onLogout: () => log.auth.info("Logged out"),
  });
  const view: RootView = !auth.isInitialized ? "loading" : auth.isAuthenticated ? "main" : "sign-in";
  return (
    <div className="h-full w-full" data-shell="main" data-view={view}>
      {view === "loading" && <LoadingScreen />}
      {view === "sign-in" && <LoginScreen />}
      {view === "main" && <ChatScreen />}
    </div>
  );
}
