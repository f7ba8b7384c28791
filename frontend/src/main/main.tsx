import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "../styles/globals.css";
import { MainShell } from "./MainShell";

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <MainShell />
  </StrictMode>,
);
