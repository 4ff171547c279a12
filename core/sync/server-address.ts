// Turning what the user typed into the one canonical server address that the account, the ledger
// and the live channel are keyed by.
import { SyncError } from "./error";

/** The product's own sync server, used when the address field is left empty. */
export const DEFAULT_SERVER = "https://sync.tamblor.app";

const SCHEME = /^[a-z][a-z0-9+.-]*:\/\//i;

/** Hosts where plain HTTP is allowed: this machine and private networks. */
export function isLocalHost(host: string): boolean {
  const h = host.toLowerCase();
  if (h === "localhost" || h === "127.0.0.1" || h === "[::1]" || h.endsWith(".local")) return true;
  if (h.startsWith("10.") || h.startsWith("192.168.")) return true;
  const m = /^172\.(\d+)\./.exec(h);
  return m !== null && Number(m[1]) >= 16 && Number(m[1]) <= 31;
}

/** Scheme, host and port of the address; throws `SyncError` "bad_server" or "insecure_server". */
export function normaliseServer(input: string): string {
  let text = input.trim().replace(/\/+$/, "");
  if (text === "") text = DEFAULT_SERVER;
  if (!SCHEME.test(text)) text = `https://${text}`;
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    throw new SyncError("bad_server");
  }
  if ((url.protocol !== "http:" && url.protocol !== "https:") || url.hostname === "") throw new SyncError("bad_server");
  if (url.protocol === "http:" && !isLocalHost(url.hostname)) throw new SyncError("insecure_server");
  return `${url.protocol}//${url.host}`;
}

/** The live channel's address for a normalised server address. */
export function socketAddress(server: string): string {
  return `${server.replace(/^http/, "ws")}/v1/ws`;
}
