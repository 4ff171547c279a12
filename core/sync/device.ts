// What this device calls itself when it signs in.

export type Platform = "desktop" | "web";

function systemName(ua: string): string | null {
  if (ua.includes("Android")) return "Android";
  if (ua.includes("iPhone") || ua.includes("iPad") || ua.includes("iPod")) return "iOS";
  if (ua.includes("Windows")) return "Windows";
  if (ua.includes("Mac OS X") || ua.includes("Macintosh")) return "macOS";
  if (ua.includes("Linux") || ua.includes("X11")) return "Linux";
  return null;
}

function browserName(ua: string): string {
  if (ua.includes("Edg/")) return "Edge";
  if (ua.includes("Firefox/")) return "Firefox";
  if (ua.includes("Chrome/") || ua.includes("CriOS")) return "Chrome";
  if (ua.includes("Safari/")) return "Safari";
  return "浏览器";
}

/** The device name sent with login and register, from the user agent and the edition. */
export function deviceName(userAgent: string, platform: Platform): string {
  const base = platform === "desktop" ? "Tamblor桌面版" : browserName(userAgent);
  const system = systemName(userAgent);
  return system === null ? base : `${base} · ${system}`;
}
