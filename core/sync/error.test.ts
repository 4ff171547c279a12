import { describe, expect, it } from "vitest";
import { SyncError, errorFromFailure, errorFromStatus, syncMessage } from "./error";

describe("failed answers become SyncError", () => {
  const cases: Array<
    [string, number, string, string | null, { code: string; retryAfter: number; transient: boolean; message: string }]
  > = [
    [
      "429 without body, Retry-After 120",
      429,
      "",
      "120",
      { code: "rate_limited", retryAfter: 120, transient: true, message: "HTTP 429" },
    ],
    [
      "503 with an unknown code",
      503,
      '{"error":{"code":"meltdown"}}',
      null,
      { code: "meltdown", retryAfter: 0, transient: true, message: "HTTP 503" },
    ],
    [
      "401 with a body code",
      401,
      '{"error":{"code":"invalid_credentials","message":"x"}}',
      null,
      { code: "invalid_credentials", retryAfter: 0, transient: false, message: "x" },
    ],
    ["401 without body", 401, "", null, { code: "unauthorized", retryAfter: 0, transient: false, message: "HTTP 401" }],
    [
      "403 forbidden, empty message",
      403,
      '{"error":{"code":"forbidden","message":""}}',
      null,
      { code: "forbidden", retryAfter: 0, transient: false, message: "HTTP 403" },
    ],
    ["404 html body", 404, "<html>", null, { code: "http_404", retryAfter: 0, transient: false, message: "HTTP 404" }],
    [
      "body retry_after wins over header",
      429,
      '{"error":{"code":"rate_limited","retry_after":7}}',
      "99",
      { code: "rate_limited", retryAfter: 7, transient: true, message: "HTTP 429" },
    ],
    [
      "nonsense Retry-After",
      429,
      "",
      "soon",
      { code: "rate_limited", retryAfter: 0, transient: true, message: "HTTP 429" },
    ],
    [
      "error is not an object",
      400,
      '{"error":"bad"}',
      null,
      { code: "http_400", retryAfter: 0, transient: false, message: "HTTP 400" },
    ],
  ];
  it.each(cases)("%s", (_name, status, body, header, want) => {
    const e = errorFromStatus(status, body, header);
    expect(e).toBeInstanceOf(SyncError);
    expect(e.name).toBe("SyncError");
    expect({ code: e.code, retryAfter: e.retryAfter, transient: e.transient, message: e.message }).toEqual(want);
    expect(e.status).toBe(status);
  });

  it("no response: network with the platform text, or timeout when the timer fired", () => {
    expect(errorFromFailure(new TypeError("fetch failed"), false)).toMatchObject({
      code: "network",
      status: 0,
      message: "fetch failed",
      transient: true,
    });
    expect(errorFromFailure(new Error(""), false)).toMatchObject({ code: "network", message: "network" });
    expect(errorFromFailure(new Error("aborted"), true)).toMatchObject({ code: "timeout", status: 0, transient: true });
  });
});

describe("syncMessage", () => {
  const cases: Array<[unknown, string]> = [
    [new SyncError("network"), "连不上服务器，请检查网络"],
    [new SyncError("timeout"), "连接超时，稍后会自动重试"],
    [new SyncError("unauthorized", 401), "登录已失效，请重新登录"],
    [new SyncError("not_signed_in"), "登录已失效，请重新登录"],
    [new SyncError("invalid_credentials", 401), "账号名或密码不对"],
    [new SyncError("username_taken", 409), "这个账号名已经被占用了"],
    [new SyncError("registration_closed", 403), "这台服务器没有开放注册"],
    [new SyncError("forbidden", 403), "邀请码不对"],
    [new SyncError("forbidden", 403, "forbidden"), "邀请码不对"],
    [new SyncError("rate_limited", 429), "尝试次数太多，请稍后再试"],
    [new SyncError("quota_exceeded", 413), "云端存储空间已满，清理一些内容后再同步"],
    [new SyncError("too_large", 413), "内容太大，服务器不接受"],
    [new SyncError("insecure_server"), "只能连接 https:// 开头的服务器（本机和局域网地址除外）"],
    [new SyncError("bad_server"), "服务器地址格式不对"],
    [new SyncError("bad_request", 400, "账号名太短"), "账号名太短"],
    [new SyncError("bad_request", 400), "同步出错了（bad_request）"],
    [new SyncError("internal", 500), "服务器出了点问题，稍后会自动重试"],
    [new SyncError("busy", 503, "server busy", 5), "服务器正忙，稍后会自动重试"],
    // A wrong invite code arrives with an empty message; the status line is no sentence for a user.
    [new SyncError("forbidden", 403, "HTTP 403"), "邀请码不对"],
    [new SyncError("forbidden", 403, "邀请码已用完"), "邀请码已用完"],
    [new SyncError("bad_response"), "服务器出了点问题，稍后会自动重试"],
    [new SyncError("meltdown", 503, "x"), "服务器出了点问题，稍后会自动重试"],
    [new SyncError("epoch_mismatch", 409, "服务端数据反复重置"), "同步出错了（epoch_mismatch）"],
    [new SyncError("http_404", 404), "同步出错了（http_404）"],
    [new TypeError("boom"), "同步出错了（TypeError）"],
    [{}, "同步出错了（未知错误）"],
    [null, "同步出错了（未知错误）"],
    ["text", "同步出错了（未知错误）"],
  ];
  it.each(cases)("%o", (e, want) => expect(syncMessage(e)).toBe(want));
});
