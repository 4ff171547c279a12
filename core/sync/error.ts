// The sync client's one error type, the rules that turn a failed HTTP exchange into it, and the
// table of user messages. Everything the account forms and the status line show comes from here.

/** Codes the client itself or the server are known to produce; any other text may still arrive. */
export const KNOWN_SYNC_CODES = [
  "network",
  "timeout",
  "unauthorized",
  "not_signed_in",
  "invalid_credentials",
  "username_taken",
  "registration_closed",
  "forbidden",
  "rate_limited",
  "quota_exceeded",
  "too_large",
  "insecure_server",
  "bad_server",
  "bad_request",
  "internal",
  "busy",
  "bad_response",
  "epoch_mismatch",
  "not_found",
  "hash_mismatch",
] as const;
export type KnownSyncCode = (typeof KNOWN_SYNC_CODES)[number];

/** `string & {}` keeps editor completion for the known codes while accepting any server code. */
export type SyncCode = KnownSyncCode | (string & {});

const TRANSIENT_CODES: ReadonlySet<string> = new Set([
  "network",
  "timeout",
  "rate_limited",
  "internal",
  "busy",
  "bad_response",
]);

/** A failure of the sync client: what went wrong (`code`), the HTTP status (0 without a response). */
export class SyncError extends Error {
  override readonly name = "SyncError";
  readonly code: SyncCode;
  readonly status: number;
  /** Seconds the server asked to wait; 0 when it asked nothing. */
  readonly retryAfter: number;

  constructor(code: SyncCode, status = 0, message?: string, retryAfter = 0) {
    super(message === undefined || message === "" ? code : message);
    this.code = code;
    this.status = status;
    this.retryAfter = Number.isFinite(retryAfter) && retryAfter > 0 ? retryAfter : 0;
  }

  /** Worth trying again later without the user doing anything. */
  get transient(): boolean {
    return TRANSIENT_CODES.has(this.code) || this.status >= 500;
  }
}

export function isSyncError(e: unknown): e is SyncError {
  return e instanceof SyncError;
}

function isRecord(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}

/**
 * The error for an answer whose status is outside 200..299. `bodyText` may be anything the server
 * sent (or nothing); a body that is not the documented error object is simply not used.
 */
export function errorFromStatus(status: number, bodyText: string, retryAfterHeader: string | null): SyncError {
  let detail: Record<string, unknown> | null = null;
  try {
    const parsed: unknown = JSON.parse(bodyText);
    if (isRecord(parsed) && isRecord(parsed.error)) detail = parsed.error;
  } catch {
    // Not JSON: the status alone decides.
  }
  const bodyCode = detail && typeof detail.code === "string" && detail.code !== "" ? detail.code : null;
  const code = bodyCode ?? (status === 401 ? "unauthorized" : status === 429 ? "rate_limited" : `http_${status}`);
  let retryAfter = 0;
  const bodyRetry = detail?.retry_after;
  if (typeof bodyRetry === "number" && Number.isFinite(bodyRetry) && bodyRetry > 0) retryAfter = bodyRetry;
  else if (retryAfterHeader !== null && retryAfterHeader.trim() !== "") {
    const n = Number(retryAfterHeader.trim());
    if (Number.isFinite(n) && n > 0) retryAfter = n;
  }
  const bodyMessage = detail && typeof detail.message === "string" && detail.message !== "" ? detail.message : null;
  return new SyncError(code, status, bodyMessage ?? `HTTP ${status}`, retryAfter);
}

/** The error for an exchange that produced no usable response. */
export function errorFromFailure(e: unknown, timedOut: boolean): SyncError {
  if (timedOut) return new SyncError("timeout", 0);
  const text = e instanceof Error ? e.message : typeof e === "string" ? e : "";
  return new SyncError("network", 0, text === "" ? "network" : text);
}

const SERVER_TROUBLE = "服务器出了点问题，稍后会自动重试";

/** Message texts by code; `null` entries depend on the error's own message (see `syncMessage`). */
const MESSAGES: Readonly<Record<string, string>> = {
  network: "连不上服务器，请检查网络",
  timeout: "连接超时，稍后会自动重试",
  unauthorized: "登录已失效，请重新登录",
  not_signed_in: "登录已失效，请重新登录",
  invalid_credentials: "账号名或密码不对",
  username_taken: "这个账号名已经被占用了",
  registration_closed: "这台服务器没有开放注册",
  rate_limited: "尝试次数太多，请稍后再试",
  quota_exceeded: "云端存储空间已满，清理一些内容后再同步",
  too_large: "内容太大，服务器不接受",
  insecure_server: "只能连接 https:// 开头的服务器（本机和局域网地址除外）",
  bad_server: "服务器地址格式不对",
  internal: SERVER_TROUBLE,
  busy: "服务器正忙，稍后会自动重试",
  bad_response: SERVER_TROUBLE,
};

/** The Chinese text the user sees for any failure of the sync client. */
export function syncMessage(e: unknown): string {
  if (e instanceof SyncError) {
    const own = e.message !== "" && e.message !== e.code && !/^HTTP \d+$/.test(e.message) ? e.message : null;
    const known = MESSAGES[e.code];
    if (known !== undefined) return known;
    if (e.code === "forbidden") return own ?? "邀请码不对";
    if (e.code === "bad_request") return own ?? `同步出错了（${e.code}）`;
    if (e.status >= 500) return SERVER_TROUBLE;
    return `同步出错了（${e.code}）`;
  }
  let name = "";
  if (e instanceof Error) name = e.name || e.constructor?.name || "";
  else if (typeof e === "object" && e !== null)
    name =
      (e as { constructor?: { name?: unknown } }).constructor?.name === "Object"
        ? ""
        : String((e as { constructor?: { name?: unknown } }).constructor?.name ?? "");
  return `同步出错了（${name === "" ? "未知错误" : name}）`;
}
