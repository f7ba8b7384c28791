// The page's first look at an address the model wants read: http or https,
// and not a name or literal of this machine or a private network. The native
// side checks again, on every address it actually connects to.

export type AddressCheck = { url: URL } | { refused: string };

export function checkFetchableAddress(address: unknown): AddressCheck {
  let url: URL;
  try {
    url = new URL(String(address));
  } catch {
    return { refused: "Invalid URL format" };
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") return { refused: "Only http:// and https:// URLs are supported" };
  if (isLocalHostName(url.hostname.toLowerCase())) return { refused: "Cannot fetch local/private network URLs" };
  return { url };
}

function isLocalHostName(host: string): boolean {
  if (["localhost", "127.0.0.1", "0.0.0.0", "[::1]"].includes(host)) return true;
  if (host.startsWith("10.") || host.startsWith("192.168.") || host.endsWith(".local")) return true;
  const privateBlock = /^172\.(\d+)\./.exec(host);
  return privateBlock !== null && Number(privateBlock[1]) >= 16 && Number(privateBlock[1]) <= 31;
}
