import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { installDragRegions } from "../platform/dragRegion";
import "../styles/globals.css";
import { linkWebFonts, popupPageFonts } from "../styles/webFonts";
import { PopupShell } from "./PopupShell";

linkWebFonts(popupPageFonts);
installDragRegions();

createRoot(document.getElementById("popup-root")!).render(
  <StrictMode>
    <PopupShell />
  </StrictMode>,
);
