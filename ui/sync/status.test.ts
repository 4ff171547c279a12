import { describe, expect, it } from "vitest";
import { INITIAL_SYNC_UI, type SyncUiState } from "../../core/index";
import { checkNewPassword, checkSignIn, type SignInFields } from "./form-checks";
import { platformLabel, serverHost, syncStatus } from "./status";

const NOW = Date.UTC(2026, 4, 10, 4, 0, 0);
const IN: SyncUiState = { ...INITIAL_SYNC_UI, ready: true, signedIn: true };

describe("syncStatus", () => {
  const rows: Array<[string, Partial<SyncUiState>, string, string]> = [
    ["not ready, even when signed in", { ready: false, syncing: true }, "off", "正在读取…"],
    ["syncing with a total", { syncing: true, done: 3, total: 40, error: "x", pending: 2 }, "busy", "同步中 3/40"],
    ["syncing without a total", { syncing: true }, "busy", "同步中…"],
    [
      "offline after a failed cycle",
      { error: "连不上服务器，请检查网络", offline: true, pending: 4 },
      "warn",
      "离线，联网后自动同步",
    ],
    ["an error", { error: "云端存储空间已满", pending: 4 }, "error", "云端存储空间已满"],
    ["pending before failed", { pending: 3, failed: 2 }, "warn", "3 项等待上传"],
    ["failed alone", { failed: 2, lastSyncAt: NOW - 1000 }, "warn", "2 项没能同步"],
    ["synced 59 s ago", { lastSyncAt: NOW - 59_999 }, "ok", "已同步 · 刚刚"],
    ["synced 5 minutes ago", { lastSyncAt: NOW - 5 * 60_000 }, "ok", "已同步 · 5 分钟前"],
    ["signed in, never synced", {}, "ok", "已登录，等待首次同步"],
    ["revoked", { signedIn: false, needsLogin: true, revoked: true }, "warn", "登录已失效，点此重新登录"],
    ["signed out", { signedIn: false, needsLogin: true }, "warn", "已退出云同步"],
    ["never signed in", { signedIn: false }, "off", "未开启云同步"],
  ];
  it.each(rows)("%s", (_name, patch, tone, text) =>
    expect(syncStatus({ ...IN, ...patch }, NOW)).toEqual({ tone, text }),
  );
});

describe("sign-in checks", () => {
  const base: SignInFields = { register: false, username: "xiaoming", password: "x", repeat: "", invite: "" };
  const rows: Array<[string, Partial<SignInFields>, string[]]> = [
    ["a one-character password logs in", {}, []],
    ["a short name", { username: "Ab" }, ["username"]],
    ["capitals and punctuation pass in lower case", { username: "  Note.Taker_01 " }, []],
    ["a name starting with a dot", { username: ".abc" }, ["username"]],
    ["a name of 65 characters", { username: "a".repeat(65) }, ["username"]],
    ["a name of 64 characters", { username: "a".repeat(64) }, []],
    ["a name with a space", { username: "xiao ming" }, ["username"]],
    ["logging in without a password", { password: "" }, ["password"]],
    [
      "registering: every check, in order",
      { register: true, username: "x", password: "1234567", repeat: "7654321", invite: "  " },
      ["username", "password", "repeat", "invite"],
    ],
    [
      "registering: eight characters and a code",
      { register: true, password: "12345678", repeat: "12345678", invite: " K3Y " },
      [],
    ],
    [
      "registering: repeat differs",
      { register: true, password: "12345678", repeat: "12345679", invite: "k" },
      ["repeat"],
    ],
  ];
  it.each(rows)("%s", (_name, patch, fields) =>
    expect(Object.keys(checkSignIn({ ...base, ...patch }))).toEqual(fields),
  );

  it("messages", () => {
    expect(checkSignIn({ ...base, register: true, username: "x", password: "", repeat: "1", invite: "" })).toEqual({
      username: "账号名 3–64 位，用字母、数字、下划线、点、@ 或连字符，以字母或数字开头",
      password: "密码至少 8 位",
      repeat: "两次输入的密码不一样",
      invite: "请填写邀请码（向服务器的管理员要）",
    });
    expect(checkSignIn({ ...base, password: "" }).password).toBe("请输入密码");
  });

  it.each([
    ["1234567", "1234567", "新密码至少 8 位"],
    ["12345678", "1234567x", "两次输入的新密码不一样"],
    ["12345678", "12345678", null],
  ])("new password %s / %s", (next, repeat, want) => expect(checkNewPassword(next, repeat)).toBe(want));
});

describe("labels", () => {
  it.each([
    ["android", "安卓"],
    ["ios", "iPhone / iPad"],
    ["desktop", "电脑"],
    ["web", "网页"],
    ["toaster", "toaster"],
  ])("%s", (p, want) => expect(platformLabel(p)).toBe(want));
  it("server host", () => {
    expect(serverHost("https://notes.example.com:8443")).toBe("notes.example.com:8443");
    expect(serverHost("not an address")).toBe("not an address");
  });
});
