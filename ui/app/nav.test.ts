import { describe, expect, it } from "vitest";
import { currentRoute, followRoute, navigate, routes, setRouteStore } from "./nav";
import { RouteStore, routeHash, type HistoryPort } from "./route";

function store(start: string) {
  const entries = [{ state: null as unknown, hash: start }];
  const port: HistoryPort = {
    hash: () => entries[entries.length - 1].hash,
    state: () => entries[entries.length - 1].state,
    push: (state, hash) => void entries.push({ state, hash }),
    replace: (state, hash) => void (entries[entries.length - 1] = { state, hash }),
    go: () => {},
    onPop: () => () => {},
  };
  setRouteStore(new RouteStore(port));
  return entries;
}

describe("moves the workspace makes by itself", () => {
  it("apply, replacing, while the route they were decided on is still shown", () => {
    const entries = store("#/all");
    followRoute(currentRoute(), { scope: { kind: "all" }, note: "w" });
    expect(entries.map((e) => e.hash)).toEqual(["#/all/n/w"]);
    expect(routes().depth).toBe(0);
  });

  it("never undo a move the user made after they were decided", () => {
    const entries = store("#/all");
    const seen = currentRoute();
    navigate({ scope: { kind: "tag", tag: "work" }, note: null });
    followRoute(seen, { scope: { kind: "all" }, note: "w" });
    expect(routeHash(currentRoute())).toBe("#/tag/work");
    expect(entries.map((e) => e.hash)).toEqual(["#/all", "#/tag/work"]);

    // Nor a note the user opened in the same list.
    const inTag = currentRoute();
    navigate({ scope: { kind: "tag", tag: "work" }, note: "b" });
    followRoute(inTag, { scope: { kind: "tag", tag: "work" }, note: "a" });
    expect(routeHash(currentRoute())).toBe("#/tag/work/n/b");
  });
});
