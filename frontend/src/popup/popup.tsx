import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { installAnimationRelease } from "../platform/animationRelease";
import { installDragRegions } from "../platform/dragRegion";
import "../styles/globals.css";
import { linkWebFonts, popupPageFonts } from "../styles/webFonts";
import { PopupShell } from "./PopupShell";

linkWebFonts(popupPageFonts);
installDragRegions();
installAnimationRelease();

createRoot(document.getElementById("popup-root")!).render(
  <StrictMode>
    <PopupShell />
  </StrictMode>,
);
