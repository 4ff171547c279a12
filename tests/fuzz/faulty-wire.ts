// A device's wire for the fuzzer: the real fetch, with requests or replies dropped on command, and
// a record of what the server acknowledged and of the traffic, for failure reports.
import type { HttpExchange } from "../../core/sync/api";

/** A device's wire: the real fetch, with requests or replies dropped on command. */
export class FaultyWire {
  /** Orders the lines of every device's trace; the fuzzer sets the step number. */
  static line = 0;
  static step = 0;
  dropRequestAt = 0;
  dropReplyAt = 0;
  /** Drops the reply of the next push, after the server committed it. */
  losePushReply = false;
  private count = 0;
  private gate: { readonly reached: () => void; readonly open: Promise<void> } | null = null;
  /** Texts the server holds as a revision: pushed and taken as sent, merged, or pulled. */
  readonly acknowledged = new Set<string>();
  /** What went over this wire, per note id, for failure reports. */
  readonly trace: string[] = [];
  private readonly tracing = process.env.TB_FUZZ_TRACE !== undefined;
  private note(line: string): void {
    if (this.tracing) this.trace.push(`${String(++FaultyWire.line).padStart(7, "0")} step ${FaultyWire.step}: ${line}`);
  }
  name = "";

  /**
   * Holds this device's next push before it is sent: `reached` settles once it waits there,
   * `release` sends it (and drops the hold if no push came).
   */
  holdNextPush(): { readonly reached: Promise<void>; readonly release: () => void } {
    let reached!: () => void;
    let release!: () => void;
    const arrived = new Promise<void>((r) => (reached = r));
    this.gate = { reached, open: new Promise<void>((r) => (release = r)) };
    return {
      reached: arrived,
      release: () => {
        this.gate = null;
        release();
      },
    };
  }

  arm(dropReq: number, dropReply: number): void {
    this.count = 0;
    this.dropRequestAt = dropReq;
    this.dropReplyAt = dropReply;
  }

  readonly exchange: HttpExchange = async (url, init) => {
    const gate = this.gate;
    if (gate && new URL(url).pathname === "/v1/sync/push") {
      gate.reached();
      await gate.open;
    }
    this.count++;
    if (this.count === this.dropRequestAt) {
      this.note(`${this.name} drop request ${new URL(url).pathname}`);
      throw new TypeError("request dropped");
    }
    const res = await fetch(url, init);
    const path = new URL(url).pathname;
    if (this.count === this.dropReplyAt || (this.losePushReply && path === "/v1/sync/push")) {
      if (path === "/v1/sync/push") this.losePushReply = false;
      const lost = await res.text().catch(() => "");
      this.note(`${this.name} drop reply ${path} ${init.body.slice(0, 300)} => ${lost.slice(0, 300)}`);
      throw new TypeError("reply dropped");
    }
    if (path === "/v1/sync/push" || path === "/v1/sync/pull") {
      if (res.status !== 200) this.note(`${this.name} ${path} answered ${res.status}`);
      else if (path === "/v1/sync/pull") this.note(`${this.name} pull ${init.body.slice(0, 200)}`);
    }
    if ((path !== "/v1/sync/push" && path !== "/v1/sync/pull") || res.status !== 200) return res;
    const text = await res.text();
    try {
      const got = JSON.parse(text) as {
        results?: Array<Record<string, unknown>>;
        changes?: Array<Record<string, unknown>>;
      };
      const contentOf = (b: unknown) =>
        typeof b === "object" && b !== null && typeof (b as { content?: unknown }).content === "string"
          ? (b as { content: string }).content
          : null;
      if (path === "/v1/sync/pull") {
        for (const c of got.changes ?? []) {
          this.note(`${this.name} pulled ${c.id} rev ${c.rev} seq ${c.seq} ${JSON.stringify(contentOf(c.body))}`);
          const t = contentOf(c.body);
          if (t !== null) this.acknowledged.add(t);
        }
      } else {
        const sent = JSON.parse(init.body) as { changes: Array<{ op_id: string; body: unknown }> };
        const byOp = new Map(sent.changes.map((c) => [c.op_id, c]));
        for (const r of got.results ?? []) {
          const pushed = contentOf(byOp.get(String(r.op_id))?.body);
          this.note(
            `${this.name} pushed ${r.id} ${JSON.stringify(pushed)} base ${JSON.stringify((byOp.get(String(r.op_id)) as { base_rev?: number } | undefined)?.base_rev)} => ${r.status} rev ${r.rev} seq ${r.seq} ${JSON.stringify(contentOf(r.body))}`,
          );
          if (r.status === "ok" && pushed !== null) this.acknowledged.add(pushed);
          const merged = contentOf(r.body);
          if (r.status === "merged" && merged !== null) this.acknowledged.add(merged);
        }
      }
    } catch {
      // The cycle itself reports unreadable answers.
    }
    return {
      status: res.status,
      headers: res.headers,
      text: async () => text,
      arrayBuffer: async () => new TextEncoder().encode(text).buffer as ArrayBuffer,
    };
  };
}
