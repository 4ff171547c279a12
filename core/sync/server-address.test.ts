import { describe, expect, it } from "vitest";
import { DEFAULT_SERVER, normaliseServer, socketAddress } from "./server-address";

describe("normaliseServer", () => {
  const ok: Array<[string, string]> = [
    ["notes.example.com/", "https://notes.example.com"],
    ["  notes.example.com///  ", "https://notes.example.com"],
    ["http://192.168.1.5:8787/some/path?q=1#f", "http://192.168.1.5:8787"],
    ["http://172.31.0.1", "http://172.31.0.1"],
    ["http://172.16.0.1", "http://172.16.0.1"],
    ["http://10.0.0.2:9", "http://10.0.0.2:9"],
    ["http://localhost:8787", "http://localhost:8787"],
    ["http://127.0.0.1:1234/", "http://127.0.0.1:1234"],
    ["http://[::1]:99", "http://[::1]:99"],
    ["http://box.local", "http://box.local"],
    ["HTTPS://Notes.Example.com:443/x", "https://notes.example.com"],
    ["https://notes.example.com:8443", "https://notes.example.com:8443"],
    ["", DEFAULT_SERVER],
    ["   /// ", DEFAULT_SERVER],
    ["http://169.254.10.20", "http://169.254.10.20"],
    ["http://[fe80::1]:8787", "http://[fe80::1]:8787"],
    ["http://[fd12:3456::9]", "http://[fd12:3456::9]"],
    ["http://[::ffff:192.168.1.9]", "http://[::ffff:c0a8:109]"],
    ["http://0x7f.1:80", "http://127.0.0.1"],
    ["http://Printer.LOCAL.", "http://printer.local."],
    ["http://app.localhost:5173", "http://app.localhost:5173"],
  ];
  it.each(ok)("%j → %s", (input, want) => expect(normaliseServer(input)).toBe(want));

  const bad: Array<[string, string]> = [
    ["http://172.32.0.1", "insecure_server"],
    ["http://notes.example.com", "insecure_server"],
    ["http://172.15.9.9", "insecure_server"],
    // Names that merely start like a private address are public hosts.
    ["http://10.example.com", "insecure_server"],
    ["http://192.168.evil.net", "insecure_server"],
    ["http://127.0.0.1.nip.io", "insecure_server"],
    ["http://localhost.example.com", "insecure_server"],
    ["http://local", "insecure_server"],
    ["http://8.8.8.8", "insecure_server"],
    ["http://[2001:db8::1]", "insecure_server"],
    ["http://[::ffff:8.8.8.8]", "insecure_server"],
    ["http://[::2]", "insecure_server"],
    ["ftp://notes.example.com", "bad_server"],
    ["file:///etc/passwd", "bad_server"],
    ["https://?x", "bad_server"],
    ["https://exa mple.com", "bad_server"],
  ];
  it.each(bad)("%j fails with %s", (input, code) =>
    expect(() => normaliseServer(input)).toThrow(expect.objectContaining({ code })),
  );

  it("an empty field means the given default", () => {
    expect(normaliseServer("", "http://127.0.0.1:8787")).toBe("http://127.0.0.1:8787");
    expect(normaliseServer("notes.example.com", "http://127.0.0.1:8787")).toBe("https://notes.example.com");
  });

  it("live channel address follows the scheme", () => {
    expect(socketAddress("https://notes.example.com")).toBe("wss://notes.example.com/v1/ws");
    expect(socketAddress("http://127.0.0.1:8787")).toBe("ws://127.0.0.1:8787/v1/ws");
  });
});
