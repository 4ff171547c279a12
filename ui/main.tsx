// The program entry: plugs the features in, marks the desktop edition, takes the single-window
// lock, starts the notebook and renders the workspace — or the screen that says why it cannot.

import { render } from "preact";
import type { Repo, SyncEngine } from "../core/index";
import { appStore } from "./app/app-store";
import { editorRegistry } from "./app/editor-registry";
import { keepFirstScreen, windowFirstScreen } from "./app/first-screen";
import { createHost } from "./app/host";
import { routes } from "./app/nav";
import { registry } from "./app/registry";
import * as slots from "./app/slots";
import { ServicesContext, type Services } from "./app/services";
import { createSyncEngine } from "./app/sync-engine";
import { registerFeatures } from "./features";
import { Workspace } from "./workspace/frame";
import { CrashScreen, ErrorGuard, StartFailedScreen, TakeOverScreen } from "./workspace/gate";
import { dropEarlyRead, type EarlyRead } from "./workspace/early-read";
import { reloadWhenBuildIsStale } from "./workspace/stale-build";
import { acquireLock, holdsLock, mark, startApp, type StartOptions } from "./workspace/startup";

/** Runs once when the page's script loads. */
export function main(options: StartOptions = {}): void {
  mark("tb-script");
  // A slot filled twice is a fault of the feature list; the first contribution serves meanwhile.
  for (const problem of registerFeatures()) console.error("功能登记有误", problem);
  const host = createHost();
  const root = document.documentElement;
  if (host.desktop) {
    root.classList.add("is-desktop");
    if (host.macDesktop) root.classList.add("mac-desktop");
    window.__tbFlush = () => editorRegistry.flush().catch(() => {});
  }
  const mount = document.getElementById("root");
  if (!mount) return;

  // Views reach the engine from its creation on, as it starts; one that fails to start is dropped.
  let engine: SyncEngine | null = null;
  const createSync: StartOptions["createSync"] = (repo, store, registry) =>
    (engine = createSyncEngine(repo, store, registry, host));
  let drawn = false;
  const draw = (repo: Repo) => {
    if (drawn) return;
    drawn = true;
    const services: Services = { repo, sync: () => engine, host };
    render(
      <ServicesContext.Provider value={services}>
        <ErrorGuard>
          <Workspace />
        </ErrorGuard>
      </ServicesContext.Provider>,
      mount,
    );
  };
  const run = (early: EarlyRead | null) =>
    startApp({ createSync, route: routes().current(), onFirstScreen: draw, ...options, early }).then(
      ({ repo, sync }) => {
        engine = sync;
        draw(repo);
        keepFirstScreen(repo, windowFirstScreen(appStore, routes(), holdsLock));
        registry.get(slots.startUpdateChecks)?.(host);
      },
      (err: unknown) => {
        console.error("启动失败", err);
        render(<StartFailedScreen error={err} />, mount);
      },
    );

  acquireLock().then(
    (granted) => {
      mark("tb-lock");
      if (granted) void run(options.early ?? null);
      else {
        // What was read before the lock may be old by the time the user takes the notebook over.
        if (options.early) dropEarlyRead(options.early);
        render(
          <TakeOverScreen
            onTakeOver={() => {
              void acquireLock(true).then(() => run(null));
            }}
          />,
          mount,
        );
      }
    },
    (err: unknown) => render(<CrashScreen error={err} />, mount),
  );

  if (!host.desktop && "serviceWorker" in navigator) {
    reloadWhenBuildIsStale();
    const registerWorker = () => {
      navigator.serviceWorker
        .register("./sw.js")
        .then(() => navigator.serviceWorker.ready)
        .then((reg) => reg.active?.postMessage({ type: "tb-warm", page: pageAddress(), urls: loadedAddresses() }))
        .catch(() => {}); // offline use is a bonus; the page works without it
    };
    // The program loads as a chunk of its own and may arrive after the page's load event.
    if (document.readyState === "complete") registerWorker();
    else addEventListener("load", registerWorker, { once: true });
  }
}

/** The page's own address without its fragment. */
function pageAddress(): string {
  return location.href.split("#")[0];
}

/** Same-origin files this page loaded before the service worker was in control. */
function loadedAddresses(): string[] {
  const files = performance.getEntriesByType("resource").map((e) => e.name);
  return [pageAddress(), ...files.filter((u) => u.startsWith(location.origin))];
}
