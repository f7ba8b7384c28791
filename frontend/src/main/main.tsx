// Start-up of the main window's page. Everything here runs once, when the
// script loads, outside any view: a development build runs effects twice.
//
// 1. The persisted stores load (the character store migrates an older
//    state), then the page's singletons are created, both by the imports
//    below and in their order; none of them starts a timer or calls a
//    command yet (the callout queue only picks its voice).
// 2. The assistant module starts and begins opening the session database.
// 3. The live data collector starts; neither waits for a sign-in.
// 4. Marked parts of the page move the window (the top bar); under a
//    WebDriver session the coaching singletons become reachable to its
//    scripts; then the root view renders.
// 5. The screens load, and once the first frame is drawn, the markdown
//    renderer.

import "../stores/settingsStore";
import "../stores/characterStore";
import "../stores/conversationStore";
import "../stores/sessionStore";
import "../stores/uiStore";
import "../stores/voiceStore";
import "../lib/logger";
import "../lib/debugLog";

import "../coaching/trackMapper";
import "../coaching/liveCoach";
import "../coaching/liveFeedback";
import "../assistant/toolRegistry";
import "../assistant/agentExecutor";
import "../assistant/serverPrompt";
import "../coaching/externalInsightRegistry";
import "../live/sessionDatabase";
import "../coaching/coachingEngine";
import "../live/DataCollector";

import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { exposeToolsToAutomation } from "../assistant/automationToolHook";
import { initializeAI } from "../assistant/initializeAI";
import { loadMarkdownRenderer } from "../chat/MarkdownContent";
import { exposeCoachingToAutomation } from "../coaching/automationHandles";
import { log } from "../lib/logger";
import { dataCollector } from "../live/DataCollector";
import { installDragRegions } from "../platform/dragRegion";
import "../styles/globals.css";
import { App, loadRootViews } from "./App";

initializeAI();
exposeToolsToAutomation();

dataCollector.start().catch((error) => log.app.error("Failed to start data collector", error));

installDragRegions();

exposeCoachingToAutomation();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);

void loadRootViews().catch(() => {});
requestAnimationFrame(() => setTimeout(() => void loadMarkdownRenderer().catch(() => {}), 0));
