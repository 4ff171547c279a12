// Wraps the real fetch so a test can see, change or drop what goes over the wire.
import type { HttpExchange, HttpRequest, HttpResponse } from "../../../core/sync/api";

export interface Sent {
  readonly path: string;
  readonly body: string;
}

export class Wire {
  readonly sent: Sent[] = [];
  /** Runs before a request goes out; may return a replacement body. */
  before: ((path: string, body: string) => string | void) | null = null;
  /** Runs once the server has answered; true loses the answer on its way back (a network failure). */
  loseAnswer: ((path: string, body: string) => boolean) | null = null;
  /** Runs once the server has answered and before the device reads the answer. */
  answered: ((path: string) => Promise<void>) | null = null;

  readonly exchange: HttpExchange = async (url: string, init: HttpRequest): Promise<HttpResponse> => {
    const path = new URL(url).pathname;
    const body = this.before?.(path, init.body) ?? init.body;
    this.sent.push({ path, body });
    const res = await fetch(url, { ...init, body });
    if (this.loseAnswer?.(path, body)) {
      await res.arrayBuffer();
      throw new TypeError("fetch failed");
    }
    await this.answered?.(path);
    return res;
  };

  paths(): string[] {
    return this.sent.map((s) => s.path);
  }

  /** The changes of every push sent, parsed. */
  pushedChanges(): Array<Record<string, unknown>> {
    return this.sent
      .filter((s) => s.path === "/v1/sync/push")
      .flatMap((s) => (JSON.parse(s.body) as { changes: Array<Record<string, unknown>> }).changes);
  }
}
