// The root view: the loading screen until the stored sign-in has been read,
// then the sign-in screen, or the main shell for a signed-in user with the
// update offer over it. Signing out removes both (a pending update check
// with them); the next sign-in checks anew.
//
// The page's services start, and the two screens (the update dialog with the
// main one) load, beside the page's first frame: the loading screen stays
// until the services run and the screen to show is there.

import { type ComponentType, useEffect, useState } from "react";
import { useAuth } from "../auth/useAuth";
import { log } from "../lib/logger";
import { ChatScreenBoundary, SignInScreenBoundary } from "./ScreenBoundary";

export type RootView = "loading" | "sign-in" | "main";

interface Screens {
  LoginScreen: ComponentType;
  ChatScreen: ComponentType;
  UpdateDialog: ComponentType;
}

let screens: Screens | null = null;
let loadingScreens: Promise<Screens> | null = null;

// Starts the services and loads both screens, once, whichever the stored
// sign-in asks for.
export function loadRootViews(): Promise<Screens> {
  loadingScreens ??= Promise.all([
    import("./pageServices").then((services) => services.startPageServices()),
    import("../auth/LoginScreen"),
    import("./ChatScreen"),
    import("../update/UpdateDialog"),
  ]).then(
    ([, login, chat, update]) =>
      (screens = { LoginScreen: login.LoginScreen, ChatScreen: chat.ChatScreen, UpdateDialog: update.UpdateDialog }),
  );
  return loadingScreens;
}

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
  const [shown, setShown] = useState(screens);
  useEffect(() => {
    if (shown) return;
    let mounted = true;
    loadRootViews().then(
      (loaded) => mounted && setShown(loaded),
      (error: unknown) => log.app.error("Failed to load the page's screens", { error: String(error) }),
    );
    return () => {
      mounted = false;
    };
  }, [shown]);
  const view: RootView = !auth.isInitialized || !shown ? "loading" : auth.isAuthenticated ? "main" : "sign-in";
  return (
    <div className="h-full w-full" data-shell="main" data-view={view}>
      {view === "loading" && <LoadingScreen />}
      {view === "sign-in" && shown && (
        <SignInScreenBoundary>
          <shown.LoginScreen />
        </SignInScreenBoundary>
      )}
      {view === "main" && shown && (
        <>
          <ChatScreenBoundary>
            <shown.ChatScreen />
          </ChatScreenBoundary>
          <shown.UpdateDialog />
        </>
      )}
    </div>
  );
}
