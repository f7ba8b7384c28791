// A picture named by the model is loaded only from the maker's server: any
// other address could point anywhere and carry data out in its query.

import { serverBaseUrl } from "../config/baseUrls";

export function serverImageAddress(address: unknown): string | undefined {
  if (typeof address !== "string" || address === "") return undefined;
  try {
    const server = new URL(serverBaseUrl);
    const url = new URL(address);
    return url.origin === server.origin ? url.href : undefined;
  } catch {
    return undefined;
  }
}
