import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { currentToasts, dismissToast, showToast, TOAST_ACTION_MS, TOAST_ERROR_MS, TOAST_PLAIN_MS } from "./toast";

const texts = () => currentToasts().map((t) => t.text);

describe("toasts", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => {
    for (const t of currentToasts()) dismissToast(t.id);
    vi.useRealTimers();
  });

  it("shows at most three, dropping the oldest", () => {
    for (const t of ["一", "二", "三", "四"]) showToast(t);
    expect(texts()).toEqual(["二", "三", "四"]);
  });

  it("shows the same plain message once, as the newest; messages with actions stay apart", () => {
    showToast("已保存");
    showToast("别的");
    showToast("已保存");
    expect(texts()).toEqual(["别的", "已保存"]);
    const run = () => {};
    showToast("已把笔记移到回收站", { action: { label: "撤销", run } });
    showToast("已把笔记移到回收站", { action: { label: "撤销", run } });
    expect(texts()).toEqual(["已保存", "已把笔记移到回收站", "已把笔记移到回收站"]);
  });

  it.each([
    ["plain", {}, TOAST_PLAIN_MS],
    ["error", { tone: "error" as const }, TOAST_ERROR_MS],
    ["with an action", { action: { label: "撤销", run: () => {} } }, TOAST_ACTION_MS],
    ["with its own duration", { duration: 100 }, 100],
  ])("a %s toast goes after its time", (_, options, ms) => {
    showToast("消息", options);
    vi.advanceTimersByTime(ms - 1);
    expect(texts()).toEqual(["消息"]);
    vi.advanceTimersByTime(1);
    expect(texts()).toEqual([]);
  });

  it("has an error form", () => {
    showToast.error("复制不了");
    expect(currentToasts()[0].tone).toBe("error");
  });
});
