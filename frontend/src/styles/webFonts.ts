// The pages' web fonts come from the font service. A style sheet linked in a
// page's head holds every script of the page back until the service has
// answered (or failed to), so the pages link it from their start-up script
// instead: they start at once in the fallback fonts, and the text changes to
// the web fonts when they arrive.

const fontService = "https://fonts.googleapis.com/css2";

export const mainPageFonts = `${fontService}?family=Inter:wght@300;400;500;600;700&family=JetBrains+Mono:wght@400;500;600&family=Orbitron:wght@400;500;600;700&display=swap`;
export const popupPageFonts = `${fontService}?family=Inter:wght@300;400;500;600;700&display=swap`;

export function linkWebFonts(href: string): void {
  const link = document.createElement("link");
  link.rel = "stylesheet";
  link.href = href;
  document.head.append(link);
}
