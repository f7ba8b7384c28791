import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { installDragRegions } from "../platform/dragRegion";
import "../styles/globals.css";
import { PopupShell } from "./PopupShell";

installDragRegions();

createRoot(document.getElementById("popup-root")!).render(
  <StrictMode>
    <PopupShell />
  </StrictMode>,
);
