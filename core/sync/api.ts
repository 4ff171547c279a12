// `SyncApi`: the HTTP side of the sync protocol. One method per endpoint; every request follows the
// same rules (POST, JSON, no caching, a timer that only covers the wait for the headers) and every
// failure comes out as a `SyncError`.
import { SyncError, errorFromFailure, errorFromStatus } from "./error";
import { blobBodyText, isRecord, pushBodyText, toBase64 } from "./wire";
import type { Platform } from "./device";

export const REQUEST_TIMEOUT_MS = 60_000;
export const BLOB_TIMEOUT_MS = 120_000;
export const PULL_LIMIT = 100;
/** The header that tells the server which edition is calling (its CORS preflight allows it). */
export const CLIENT_HEADER = "X-TB-Client";

/** The part of a fetch response the client reads. */
export interface HttpResponse {
  readonly status: number;
  readonly headers: { get(name: string): string | null };
  text(): Promise<string>;
  arrayBuffer(): Promise<ArrayBuffer>;
}

export interface HttpRequest {
  readonly method: "POST";
  readonly headers: Record<string, string>;
  readonly body: string;
  readonly signal: AbortSignal;
  readonly cache: "no-store";
}

/** The platform's HTTP client; `fetch` fits. Resolves once the status and headers have arrived. */
export type HttpExchange = (url: string, init: HttpRequest) => Promise<HttpResponse>;

export interface Timers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
  setInterval(fn: () => void, ms: number): unknown;
  clearInterval(handle: unknown): void;
}

export const systemTimers: Timers = {
  setTimeout: (fn, ms) => globalThis.setTimeout(fn, ms),
  clearTimeout: (h) => globalThis.clearTimeout(h as ReturnType<typeof globalThis.setTimeout>),
  setInterval: (fn, ms) => globalThis.setInterval(fn, ms),
  clearInterval: (h) => globalThis.clearInterval(h as ReturnType<typeof globalThis.setInterval>),
};

export interface Endpoint {
  readonly server: string;
  readonly token: string | null;
}

export interface AuthAnswer {
  readonly user_id: string;
  readonly username: string;
  readonly device_id: string;
  readonly token: string;
  readonly epoch: string;
}

export interface LoginRequest {
  readonly username: string;
  readonly password: string;
  readonly device_name: string;
  readonly platform: Platform;
  readonly device_id?: string;
}

export interface DeviceInfo {
  readonly device_id: string;
  readonly name: string;
  readonly platform: string;
  readonly last_seen_at: number;
  readonly current: boolean;
}

export interface AccountInfo {
  readonly devices: readonly DeviceInfo[];
  readonly usage: {
    readonly notes: number;
    readonly folders: number;
    readonly blob_count: number;
    readonly blob_bytes: number;
    readonly blob_quota_bytes: number;
  };
}

/** The raw JSON of pull and push answers; the cycle reads their parts defensively. */
export interface PullAnswer {
  readonly epoch: unknown;
  readonly changes: readonly unknown[];
  readonly cursor: number;
  readonly has_more: boolean;
}

export interface PushAnswer {
  readonly epoch: unknown;
  readonly results: readonly unknown[];
  readonly head_seq: number;
}

export interface BlobData {
  readonly mime: string;
  readonly data: Uint8Array;
}

const str = (v: unknown): string => (typeof v === "string" ? v : "");
const num = (v: unknown): number => (typeof v === "number" && Number.isFinite(v) ? v : 0);

function badAnswer(path: string): SyncError {
  return new SyncError("bad_response", 0, `无法解析 ${path} 的响应`);
}

export class SyncApi {
  constructor(
    private readonly exchange: HttpExchange = (url, init) => fetch(url, init),
    private readonly timers: Timers = systemTimers,
  ) {}

  /** One POST. Resolves with the response once its headers are in; the body is left unread. */
  private async send(
    ep: Endpoint,
    path: string,
    body: string,
    timeoutMs: number,
    auth: boolean,
  ): Promise<HttpResponse> {
    if (auth && ep.token === null) throw new SyncError("not_signed_in");
    const headers: Record<string, string> = { "Content-Type": "application/json", [CLIENT_HEADER]: "web" };
    if (ep.token !== null) headers.Authorization = `Bearer ${ep.token}`;
    const ctl = new AbortController();
    let timedOut = false;
    const timer = this.timers.setTimeout(() => {
      timedOut = true;
      ctl.abort();
    }, timeoutMs);
    let res: HttpResponse;
    try {
      res = await this.exchange(ep.server + path, {
        method: "POST",
        headers,
        body,
        signal: ctl.signal,
        cache: "no-store",
      });
    } catch (e) {
      throw errorFromFailure(e, timedOut);
    } finally {
      // The timer covers only the wait for the headers; a slow body is not cut off.
      this.timers.clearTimeout(timer);
    }
    if (res.status < 200 || res.status > 299) {
      let text = "";
      try {
        text = await res.text();
      } catch {
        // A body that cannot be read still leaves the status to decide.
      }
      throw errorFromStatus(res.status, text, res.headers.get("Retry-After"));
    }
    return res;
  }

  private async readText(res: HttpResponse): Promise<string> {
    try {
      return await res.text();
    } catch (e) {
      throw errorFromFailure(e, false);
    }
  }

  private async json(
    ep: Endpoint,
    path: string,
    body: string,
    auth = true,
    timeoutMs = REQUEST_TIMEOUT_MS,
  ): Promise<Record<string, unknown>> {
    const res = await this.send(ep, path, body, timeoutMs, auth);
    const text = await this.readText(res);
    let parsed: unknown;
    try {
      parsed = JSON.parse(text);
    } catch {
      throw badAnswer(path);
    }
    if (!isRecord(parsed)) throw badAnswer(path);
    return parsed;
  }

  private async empty(ep: Endpoint, path: string, body: string, timeoutMs = REQUEST_TIMEOUT_MS): Promise<void> {
    const res = await this.send(ep, path, body, timeoutMs, true);
    await this.readText(res);
  }

  private async auth(ep: Endpoint, path: string, req: object): Promise<AuthAnswer> {
    const a = await this.json(ep, path, JSON.stringify(req), false);
    if (
      typeof a.token !== "string" ||
      a.token === "" ||
      typeof a.user_id !== "string" ||
      typeof a.device_id !== "string"
    ) {
      throw badAnswer(path);
    }
    return {
      user_id: a.user_id,
      username: str(a.username),
      device_id: a.device_id,
      token: a.token,
      epoch: epochText(a.epoch),
    };
  }

  login(ep: Endpoint, req: LoginRequest): Promise<AuthAnswer> {
    return this.auth(ep, "/v1/auth/login", req);
  }

  register(ep: Endpoint, req: LoginRequest & { readonly invite_code: string }): Promise<AuthAnswer> {
    return this.auth(ep, "/v1/auth/register", req);
  }

  logout(ep: Endpoint): Promise<void> {
    return this.empty(ep, "/v1/auth/logout", "{}");
  }

  async accountInfo(ep: Endpoint): Promise<AccountInfo> {
    const path = "/v1/account/info";
    const a = await this.json(ep, path, "{}");
    const devices = Array.isArray(a.devices) ? a.devices.filter(isRecord) : [];
    const u = isRecord(a.usage) ? a.usage : {};
    return {
      devices: devices.map((d) => ({
        device_id: str(d.device_id),
        name: str(d.name),
        platform: str(d.platform),
        last_seen_at: num(d.last_seen_at),
        current: d.current === true,
      })),
      usage: {
        notes: num(u.notes),
        folders: num(u.folders),
        blob_count: num(u.blob_count),
        blob_bytes: num(u.blob_bytes),
        blob_quota_bytes: num(u.blob_quota_bytes),
      },
    };
  }

  revokeDevice(ep: Endpoint, deviceId: string): Promise<void> {
    return this.empty(ep, "/v1/account/revoke_device", JSON.stringify({ device_id: deviceId }));
  }

  changePassword(ep: Endpoint, oldPassword: string, newPassword: string, revokeOthers: boolean): Promise<void> {
    const body = JSON.stringify({
      old_password: oldPassword,
      new_password: newPassword,
      revoke_other_devices: revokeOthers,
    });
    return this.empty(ep, "/v1/auth/change_password", body);
  }

  deleteAccount(ep: Endpoint, password: string): Promise<void> {
    return this.empty(ep, "/v1/account/delete", JSON.stringify({ password }));
  }

  async state(ep: Endpoint): Promise<{ epoch: string; objects: number }> {
    const a = await this.json(ep, "/v1/sync/state", "{}");
    if (!("epoch" in a)) throw badAnswer("/v1/sync/state");
    return { epoch: epochText(a.epoch), objects: num(a.objects) };
  }

  async pull(ep: Endpoint, cursor: number, epoch: string | null): Promise<PullAnswer> {
    const path = "/v1/sync/pull";
    const req = epoch === null ? { cursor, limit: PULL_LIMIT } : { cursor, limit: PULL_LIMIT, epoch };
    const a = await this.json(ep, path, JSON.stringify(req));
    // A page without a cursor or a list cannot be applied safely: moving on could skip changes.
    if (!Array.isArray(a.changes) || typeof a.cursor !== "number" || !Number.isFinite(a.cursor)) throw badAnswer(path);
    return { epoch: a.epoch, changes: a.changes, cursor: a.cursor, has_more: a.has_more === true };
  }

  /** Push the change texts, as built, in one request. */
  async push(ep: Endpoint, epoch: string, changeTexts: readonly string[]): Promise<PushAnswer> {
    const path = "/v1/sync/push";
    const a = await this.json(ep, path, pushBodyText(epoch, changeTexts));
    if (!Array.isArray(a.results)) throw badAnswer(path);
    return { epoch: a.epoch, results: a.results, head_seq: num(a.head_seq) };
  }

  async missingBlobs(ep: Endpoint, hashes: readonly string[]): Promise<string[]> {
    const a = await this.json(ep, "/v1/blob/missing", JSON.stringify({ hashes }));
    return Array.isArray(a.missing) ? a.missing.filter((h): h is string => typeof h === "string") : [];
  }

  putBlob(ep: Endpoint, hash: string, mime: string, data: Uint8Array): Promise<void> {
    return this.empty(ep, "/v1/blob/put", blobBodyText(hash, mime, toBase64(data)), BLOB_TIMEOUT_MS);
  }

  async getBlob(ep: Endpoint, hash: string): Promise<BlobData> {
    const res = await this.send(ep, "/v1/blob/get", JSON.stringify({ hash }), BLOB_TIMEOUT_MS, true);
    let buf: ArrayBuffer;
    try {
      buf = await res.arrayBuffer();
    } catch (e) {
      throw errorFromFailure(e, false);
    }
    const type = res.headers.get("Content-Type");
    return {
      mime: type === null || type.trim() === "" ? "application/octet-stream" : type.trim(),
      data: new Uint8Array(buf),
    };
  }
}

/** Epochs are opaque; compare them as text so that a number and its digits are the same epoch. */
export function epochText(v: unknown): string {
  if (typeof v === "string") return v;
  if (typeof v === "number" && Number.isFinite(v)) return String(v);
  return "";
}
