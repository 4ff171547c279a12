import { describe, expect, it } from "vitest";
import { createHost, type HostBridge } from "./host";

/** A bridge that answers every command with `answer` and keeps what it was asked. */
function fakeBridge(answer: (command: string) => Promise<unknown>) {
  const calls: { command: string; args: unknown; headers?: Record<string, string> }[] = [];
  const bridge: HostBridge = {
    core: {
      invoke: (command, args, options) => {
        calls.push({ command, args, headers: options?.headers });
        return answer(command);
      },
    },
  };
  return { bridge, calls };
}

describe("createHost", () => {
  it.each([
    { answer: true, saved: true },
    { answer: false, saved: false },
  ])("sends a file's bytes and encoded name to save_file and reports $saved", async ({ answer, saved }) => {
    const { bridge, calls } = fakeBridge(async () => answer);
    const host = createHost(bridge);
    expect(await host.saveFile(new Blob([new Uint8Array([1, 2, 255])]), "读书 笔记.zip")).toBe(saved);
    expect(calls).toEqual([
      {
        command: "save_file",
        args: new Uint8Array([1, 2, 255]),
        headers: { "x-file-name": "%E8%AF%BB%E4%B9%A6%20%E7%AC%94%E8%AE%B0.zip" },
      },
    ]);
  });

  it("passes the host's error text on and sends addresses unchanged", async () => {
    const { bridge, calls } = fakeBridge(async (command) => {
      throw command === "save_file" ? "保存失败：磁盘已满" : "不支持的链接";
    });
    const host = createHost(bridge);
    await expect(host.saveFile(new Blob(["x"]), "a.md")).rejects.toBe("保存失败：磁盘已满");
    await expect(host.openExternal?.("HTTPS://example.org/A")).rejects.toBe("不支持的链接");
    expect(calls[1]).toEqual({ command: "open_external", args: { url: "HTTPS://example.org/A" }, headers: undefined });
  });
});
