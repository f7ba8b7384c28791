// Settings the desktop application hands its own pages before any page
// script runs (window.__KERBWISE_SETTINGS__): read synchronously, so that
// module-level constants can be built from them. Empty outside the
// application (a test page with the fake bridge).

declare global {
  interface Window {
    __KERBWISE_SETTINGS__?: Readonly<Record<string, unknown>>;
  }
}

export function pageSetting(name: string): string | undefined {
  const settings = typeof window === "undefined" ? undefined : window.__KERBWISE_SETTINGS__;
  const value = settings?.[name];
  return typeof value === "string" && value !== "" ? value : undefined;
}
