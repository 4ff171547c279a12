import { describe, expect, it } from "vitest";
import { SyncApi, type HttpRequest, type HttpResponse, type Timers } from "./api";

/** Timers that fire only when told to. */
function manualTimers() {
  const pending = new Map<number, { fn: () => void; ms: number }>();
  let next = 1;
  const timers: Timers = {
    setTimeout: (fn, ms) => (pending.set(next, { fn, ms }), next++),
    clearTimeout: (h) => void pending.delete(h as number),
    setInterval: () => 0,
    clearInterval: () => {},
  };
  const fireAll = () => {
    for (const [id, t] of [...pending]) {
      pending.delete(id);
      t.fn();
    }
  };
  return { timers, pending, fireAll };
}

function response(status: number, body: string | Promise<string>, headers: Record<string, string> = {}): HttpResponse {
  return {
    status,
    headers: { get: (n) => headers[n] ?? headers[n.toLowerCase()] ?? null },
    text: () => Promise.resolve(body),
    arrayBuffer: async () => new TextEncoder().encode(await body).buffer as ArrayBuffer,
  };
}

const ep = { server: "https://s.example", token: "tok" };

describe("SyncApi requests", () => {
  it("POSTs JSON with the client header, the bearer token and no caching", async () => {
    const seen: Array<[string, HttpRequest]> = [];
    const api = new SyncApi(async (url, init) => (seen.push([url, init]), response(200, '{"epoch":"e","objects":3}')));
    expect(await api.state(ep)).toEqual({ epoch: "e", objects: 3 });
    const [url, init] = seen[0];
    expect(url).toBe("https://s.example/v1/sync/state");
    expect(init).toMatchObject({
      method: "POST",
      cache: "no-store",
      body: "{}",
      headers: { "Content-Type": "application/json", "X-TB-Client": "web", Authorization: "Bearer tok" },
    });
  });

  it("login sends no token and leaves device_id out unless given", async () => {
    const seen: HttpRequest[] = [];
    const api = new SyncApi(
      async (_u, init) => (
        seen.push(init),
        response(200, '{"user_id":"u","username":"A","device_id":"d","token":"t","epoch":5}')
      ),
    );
    const a = await api.login(
      { server: ep.server, token: null },
      { username: "A", password: "p", device_name: "n", platform: "web" },
    );
    expect(a).toEqual({ user_id: "u", username: "A", device_id: "d", token: "t", epoch: "5" });
    expect(seen[0].headers.Authorization).toBeUndefined();
    expect(JSON.parse(seen[0].body)).toEqual({ username: "A", password: "p", device_name: "n", platform: "web" });
  });

  it("pull leaves the epoch out while the client has none", async () => {
    const bodies: string[] = [];
    const api = new SyncApi(
      async (_u, init) => (
        bodies.push(init.body),
        response(200, '{"epoch":"e","changes":[],"cursor":0,"has_more":false}')
      ),
    );
    await api.pull(ep, 0, null);
    await api.pull(ep, 7, "e");
    expect(bodies).toEqual(['{"cursor":0,"limit":100}', '{"cursor":7,"limit":100,"epoch":"e"}']);
  });

  it("an answer that is not JSON is bad_response naming the path", async () => {
    const api = new SyncApi(async () => response(200, "<html>"));
    await expect(api.push(ep, "e", [])).rejects.toMatchObject({
      code: "bad_response",
      message: "无法解析 /v1/sync/push 的响应",
      transient: true,
    });
  });

  it("without a token, token endpoints fail with not_signed_in before sending", async () => {
    let sent = 0;
    const api = new SyncApi(async () => (sent++, response(200, "{}")));
    await expect(api.accountInfo({ server: ep.server, token: null })).rejects.toMatchObject({ code: "not_signed_in" });
    expect(sent).toBe(0);
  });

  it("the timer aborts a request whose headers do not arrive (60 s; 120 s for blobs)", async () => {
    const m = manualTimers();
    const api = new SyncApi(
      (_u, init) => new Promise((_ok, fail) => init.signal.addEventListener("abort", () => fail(new Error("aborted")))),
      m.timers,
    );
    const p = api.state(ep);
    expect([...m.pending.values()].map((t) => t.ms)).toEqual([60_000]);
    m.fireAll();
    await expect(p).rejects.toMatchObject({ code: "timeout", status: 0 });
    const b = api.getBlob(ep, "h");
    expect([...m.pending.values()].map((t) => t.ms)).toEqual([120_000]);
    m.fireAll();
    await expect(b).rejects.toMatchObject({ code: "timeout" });
  });

  it("the timer does not cut a slow body once the headers are in", async () => {
    const m = manualTimers();
    let finish: (s: string) => void = () => {};
    const body = new Promise<string>((r) => (finish = r));
    const api = new SyncApi(async () => response(200, body), m.timers);
    const p = api.state(ep);
    await new Promise((r) => setTimeout(r, 0));
    expect(m.pending.size).toBe(0);
    m.fireAll();
    finish('{"epoch":"e","objects":1}');
    await expect(p).resolves.toEqual({ epoch: "e", objects: 1 });
  });

  it("blob download keeps the content type, octet-stream when empty; upload body is assembled verbatim", async () => {
    const bodies: string[] = [];
    let type = "image/png";
    const api = new SyncApi(
      async (_u, init) => (bodies.push(init.body), response(200, "abc", { "Content-Type": type })),
    );
    expect(await api.getBlob(ep, "h1")).toEqual({ mime: "image/png", data: new TextEncoder().encode("abc") });
    type = "";
    expect((await api.getBlob(ep, "h1")).mime).toBe("application/octet-stream");
    await api.putBlob(ep, "ab12", "image/jpeg", new Uint8Array([1, 2, 3]));
    expect(bodies[2]).toBe('{"hash":"ab12","mime":"image/jpeg","data":"AQID"}');
  });
});
