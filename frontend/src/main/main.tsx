// Start-up of the main window's page. Everything here runs once, when the
// script loads, outside any view: a development build runs effects twice.
//
// 1. The persisted stores load (the character store migrates an older
//    state) and the scope loggers are created, by the imports below and in
//    their order; none of them starts a timer or calls a command yet.
// 2. The web fonts are linked (nothing waits for them), marked parts of the
//    page move the window (the top bar) and the page's animations are parted
//    from their elements and timelines once these left the page; then the
//    root view renders, showing the loading screen.
// 3. Beside the first frame, the page's services start (./pageServices: the
//    assistant module, then the live data collector) and the screens load;
//    the loading screen stays until both are there. Once the first frame is
//    drawn, the markdown renderer loads.

import "../stores/settingsStore";
import "../stores/characterStore";
import "../stores/conversationStore";
import "../stores/sessionStore";
import "../stores/uiStore";
import "../stores/voiceStore";
import "../lib/logger";
import "../lib/debugLog";

import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { loadMarkdownRenderer } from "../chat/MarkdownContent";
import { installAnimationRelease } from "../platform/animationRelease";
import { installDragRegions } from "../platform/dragRegion";
import "../styles/globals.css";
import { linkWebFonts, mainPageFonts } from "../styles/webFonts";
import { App, loadRootViews } from "./App";

linkWebFonts(mainPageFonts);
installDragRegions();
installAnimationRelease();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);

void loadRootViews().catch(() => {});
requestAnimationFrame(() => setTimeout(() => void loadMarkdownRenderer().catch(() => {}), 0));
