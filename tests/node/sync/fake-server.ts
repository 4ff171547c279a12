// An in-process stand-in for the sync server at the HTTP-exchange level, for tests that need to
// script what the server answers (garbage, epoch changes, dropped replies). Its merge is
// deliberately simple: the cycle must store whatever "merged" brings, not judge it.
import type { HttpExchange, HttpResponse } from "../../../core/sync/api";

interface Obj {
  rev: number;
  seq: number;
  deleted: boolean;
  body: unknown;
  type: string;
  id: string;
}

export interface FakeServerHooks {
  /** Replaces the answer of one request; return undefined to answer normally. */
  intercept?: (
    path: string,
    body: Record<string, unknown>,
  ) => { status: number; text: string; headers?: Record<string, string> } | undefined;
}

export class FakeServer {
  epoch = "e1";
  seq = 0;
  readonly objects = new Map<string, Obj>();
  readonly ops = new Map<string, unknown>();
  readonly blobs = new Map<string, { mime: string; data: Uint8Array }>();
  readonly requests: Array<{ path: string; body: string }> = [];
  hooks: FakeServerHooks = {};
  /** How a resent op_id is answered: as first answered, or with the object as it is now when it moved on. */
  replay: "remembered" | "current" = "remembered";
  /** Push answers still to lose: the push is stored, the client hears a 503. */
  losePushAnswers = 0;

  private respond(status: number, text: string, headers: Record<string, string> = {}): HttpResponse {
    const h = new Map(Object.entries(headers).map(([k, v]) => [k.toLowerCase(), v]));
    return {
      status,
      headers: { get: (n) => h.get(n.toLowerCase()) ?? null },
      text: async () => text,
      arrayBuffer: async () => new TextEncoder().encode(text).buffer as ArrayBuffer,
    };
  }

  readonly exchange: HttpExchange = async (url, init) => {
    const path = new URL(url).pathname;
    this.requests.push({ path, body: init.body });
    const body = JSON.parse(init.body) as Record<string, unknown>;
    const forced = this.hooks.intercept?.(path, body);
    if (forced) return this.respond(forced.status, forced.text, forced.headers);
    const json = (v: unknown) => this.respond(200, JSON.stringify(v));
    const mismatch = () => this.respond(409, JSON.stringify({ error: { code: "epoch_mismatch", message: "" } }));
    switch (path) {
      case "/v1/auth/register":
      case "/v1/auth/login":
        return json({
          user_id: "u1",
          username: body.username,
          device_id: `d${this.requests.length}`,
          token: `t${this.requests.length}`,
          epoch: this.epoch,
        });
      case "/v1/sync/state":
        return json({ epoch: this.epoch, objects: [...this.objects.values()].filter((o) => !o.deleted).length });
      case "/v1/sync/pull": {
        if ("epoch" in body && body.epoch !== this.epoch) return mismatch();
        const cursor = Number(body.cursor);
        const all = [...this.objects.values()].filter((o) => o.seq > cursor).sort((a, b) => a.seq - b.seq);
        const page = all.slice(0, Number(body.limit));
        return json({
          epoch: this.epoch,
          changes: page.map((o) => ({ ...o })),
          cursor: page.length ? page[page.length - 1].seq : cursor,
          has_more: all.length > page.length,
        });
      }
      case "/v1/sync/push": {
        if (body.epoch !== this.epoch) return mismatch();
        const results = (body.changes as Array<Record<string, unknown>>).map((c) => this.apply(c));
        if (this.losePushAnswers > 0) {
          this.losePushAnswers--;
          return this.respond(503, "");
        }
        return json({ epoch: this.epoch, results, head_seq: this.seq });
      }
      case "/v1/blob/missing":
        return json({ missing: (body.hashes as string[]).filter((h) => !this.blobs.has(h)) });
      case "/v1/blob/put":
        this.blobs.set(String(body.hash), {
          mime: String(body.mime),
          data: Uint8Array.from(Buffer.from(String(body.data), "base64")),
        });
        return json({});
      case "/v1/blob/get": {
        const b = this.blobs.get(String(body.hash));
        if (!b) return this.respond(404, JSON.stringify({ error: { code: "not_found", message: "" } }));
        return {
          status: 200,
          headers: { get: (n) => (n.toLowerCase() === "content-type" ? b.mime : null) },
          text: async () => "",
          arrayBuffer: async () => b.data.slice().buffer as ArrayBuffer,
        };
      }
      default:
        return json({});
    }
  };

  private apply(c: Record<string, unknown>): unknown {
    const opId = String(c.op_id);
    const seen = this.ops.get(opId) as { rev?: number } | undefined;
    const key = `${c.type}/${c.id}`;
    const cur = this.objects.get(key);
    if (seen && this.replay === "current" && cur && cur.rev > (seen.rev ?? 0))
      return { op_id: opId, status: "merged", ...cur };
    if (seen) return seen;
    const base = Number(c.base_rev);
    let result: unknown;
    if ((cur?.rev ?? 0) === base) {
      const o: Obj = {
        type: String(c.type),
        id: String(c.id),
        rev: (cur?.rev ?? 0) + 1,
        seq: ++this.seq,
        deleted: c.deleted === true,
        body: c.deleted === true ? null : c.body,
      };
      this.objects.set(key, o);
      result = { op_id: opId, status: "ok", rev: o.rev, seq: o.seq };
    } else {
      // Keep both texts: the server's first, then the pushed one.
      const merged =
        cur!.deleted || c.deleted === true
          ? c.deleted === true
            ? cur!.body
            : c.body
          : this.mergeBodies(cur!.body, c.body);
      const o: Obj = { type: cur!.type, id: cur!.id, rev: cur!.rev + 1, seq: ++this.seq, deleted: false, body: merged };
      this.objects.set(key, o);
      result = { op_id: opId, status: "merged", ...o };
    }
    this.ops.set(opId, result);
    return result;
  }

  private mergeBodies(server: unknown, pushed: unknown): unknown {
    const s = server as Record<string, unknown>;
    const p = pushed as Record<string, unknown>;
    if (typeof s.content === "string" && typeof p.content === "string" && s.content !== p.content) {
      return { ...p, content: `${s.content}\n${p.content}` };
    }
    return p;
  }

  /** Simulates an admin epoch reset: same data, new epoch. */
  resetEpoch(): void {
    this.epoch = `${this.epoch}x`;
  }
}
