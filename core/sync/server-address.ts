// Turning what the user typed into the one canonical server address that the account, the ledger
// and the live channel are keyed by.
import { SyncError } from "./error";

/** The product's own sync server, used when the address field is left empty. */
export const DEFAULT_SERVER = "https://sync.tamblor.app";

const SCHEME = /^[a-z][a-z0-9+.-]*:\/\//i;
const IPV4 = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/;

/** Loopback, private or link-local IPv4 (the URL parser has already written it as four decimals). */
function isLocalIpv4(a: number, b: number): boolean {
  return (
    a === 127 || a === 10 || (a === 172 && b >= 16 && b <= 31) || (a === 192 && b === 168) || (a === 169 && b === 254)
  );
}

/** The eight 16-bit groups of an IPv6 literal as the URL parser writes it (compressed, hex). */
function ipv6Groups(text: string): number[] | null {
  const halves = text.split("::");
  if (halves.length > 2) return null;
  const part = (s: string): number[] => (s === "" ? [] : s.split(":").map((g) => parseInt(g, 16)));
  const head = part(halves[0] ?? "");
  const tail = halves.length === 2 ? part(halves[1] ?? "") : [];
  const fill = halves.length === 2 ? 8 - head.length - tail.length : 0;
  const groups = [...head, ...new Array<number>(Math.max(fill, 0)).fill(0), ...tail];
  return groups.length === 8 && groups.every((g) => Number.isInteger(g) && g >= 0 && g <= 0xffff) ? groups : null;
}

function isLocalIpv6(text: string): boolean {
  const g = ipv6Groups(text);
  if (g === null) return false;
  const [g0 = 0, , , , , g5 = 0, g6 = 0, g7 = 0] = g;
  const zeroHead = g.slice(0, 5).every((x) => x === 0);
  if (zeroHead && g5 === 0 && g6 === 0 && g7 === 1) return true; // ::1
  if (zeroHead && g5 === 0xffff) return isLocalIpv4(g6 >> 8, g6 & 0xff); // IPv4-mapped
  return (g0 & 0xfe00) === 0xfc00 || (g0 & 0xffc0) === 0xfe80; // unique local, link-local
}

/**
 * Hosts where plain HTTP is allowed: this machine, private networks and link-local addresses.
 * Decided from the parsed host, never from how the text starts: "192.168.evil.net" is a public name.
 */
export function isLocalHost(hostname: string): boolean {
  const h = hostname.toLowerCase().replace(/\.$/, "");
  if (h === "localhost" || h.endsWith(".localhost") || h.endsWith(".local")) return true;
  if (h.startsWith("[") && h.endsWith("]")) return isLocalIpv6(h.slice(1, -1));
  const m = IPV4.exec(h);
  if (m === null) return false;
  const octets = m.slice(1).map(Number);
  return octets.every((o) => o <= 255) && isLocalIpv4(octets[0] ?? 0, octets[1] ?? 0);
}

/** Scheme, host and port of the address; throws `SyncError` "bad_server" or "insecure_server". */
export function normaliseServer(input: string, fallback: string = DEFAULT_SERVER): string {
  let text = input.trim().replace(/\/+$/, "");
  if (text === "") text = fallback;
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
