import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../styles/globals.css";
import { PopupShell } from "./PopupShell";

createRoot(document.getElementById("popup-root")!).render(
  <StrictMode>
    <PopupShell />
  </StrictMode>,
);
