import { describe, expect, it, vi } from "vitest";
import { INITIAL_SYNC_UI, type SyncEngine, type SyncUiState } from "../../core/index";
import { AppStore, type AppState } from "../app/app-store";
import { Registry } from "../app/registry";
import type { Services } from "../app/services";
import { DEFAULT_SETTINGS } from "../app/settings";
import * as slots from "../app/slots";
import { syncPaletteCommands } from "./palette-commands";

const BASE = new AppStore(DEFAULT_SETTINGS).get();
const READY: SyncUiState = { ...INITIAL_SYNC_UI, ready: true };
const SIGNED_IN: SyncUiState = { ...READY, signedIn: true, username: "xiaoming", lastSyncAt: 1 };
const stateWith = (sync: Partial<SyncUiState>): AppState => ({ ...BASE, sync: { ...READY, ...sync } });

function withSettings(open: (tab?: string) => void = () => {}): Registry {
  const r = new Registry();
  r.add([slots.openSettings.of(open)]);
  return r;
}

/** The commands a state lists, as [id, label]. */
function listed(state: AppState, from: Registry): [string, string][] {
  return syncPaletteCommands(from)
    .filter((c) => c.when?.(state) ?? true)
    .map((c) => [c.id, typeof c.label === "string" ? c.label : c.label(state)]);
}

const OPEN_TAB: [string, string] = ["c:sync", "开启云同步"];
const ACCOUNT: [string, string] = ["c:sync", "云同步：账号与设备"];
const SYNC_NOW: [string, string] = ["c:syncnow", "立即同步"];

describe("the palette's sync commands", () => {
  it.each<[string, Partial<SyncUiState>, [string, string][]]>([
    ["still reading the account", { ready: false }, [OPEN_TAB]],
    ["never signed in", {}, [OPEN_TAB]],
    ["signed out on purpose", { needsLogin: true, username: "xiaoming" }, [OPEN_TAB]],
    ["revoked by another device", { needsLogin: true, revoked: true, username: "xiaoming" }, [OPEN_TAB]],
    ["signed in and synced", SIGNED_IN, [ACCOUNT, SYNC_NOW]],
    ["signed in, syncing", { ...SIGNED_IN, syncing: true, done: 3, total: 10 }, [ACCOUNT, SYNC_NOW]],
    ["signed in, offline", { ...SIGNED_IN, error: "网络连不上", offline: true }, [ACCOUNT, SYNC_NOW]],
    ["signed in, the server refused", { ...SIGNED_IN, error: "服务器出错了" }, [ACCOUNT, SYNC_NOW]],
    ["signed in, entries waiting", { ...SIGNED_IN, pending: 3, failed: 2 }, [ACCOUNT, SYNC_NOW]],
  ])("%s", (_, sync, want) => {
    expect(listed(stateWith(sync), withSettings())).toEqual(want);
  });

  it("offers no way to a settings tab that no dialog can show", () => {
    expect(listed(stateWith({}), new Registry())).toEqual([]);
    expect(listed(stateWith(SIGNED_IN), new Registry())).toEqual([SYNC_NOW]);
  });

  it("opens the sync tab, and syncs through the window's engine once it has one", () => {
    const open = vi.fn();
    const [tab, now] = syncPaletteCommands(withSettings(open));
    const engine = { syncNow: vi.fn() };
    let started: SyncEngine | null = null;
    const services = { sync: () => started } as unknown as Services;
    tab.run(services);
    expect(open).toHaveBeenCalledWith("sync");
    now.run(services); // start-up has not started the engine yet: nothing to do, nothing thrown
    started = engine as unknown as SyncEngine;
    now.run(services);
    expect(engine.syncNow).toHaveBeenCalledOnce();
  });
});
