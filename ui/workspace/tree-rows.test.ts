import { describe, expect, it } from "vitest";
import type { FolderNode } from "../../core/index";
import { leadingFolders } from "./tree-rows";

const node = (id: string, children: FolderNode[] = [], depth = 0): FolderNode => ({
  folder: { id, parentId: null, name: id, createdAt: 0, updatedAt: 0, deletedAt: null },
  depth,
  children,
});

describe("the folders drawn first", () => {
  // a (with b, c under it, d under c), e, f
  const tree = [node("a", [node("b", [], 1), node("c", [node("d", [], 2)], 1)]), node("e"), node("f")];
  it.each([
    [1, [], 1],
    [4, [], 1], // a's subtree already gives four rows
    [5, [], 2],
    [2, ["a"], 2], // a collapsed is one row
    [3, ["c"], 1],
    [100, [], 3],
    [0, [], 1],
  ])("%i rows with %j collapsed: %i top-level folders", (rows, collapsed, expected) => {
    expect(leadingFolders(tree, collapsed, rows)).toBe(expected);
  });

  it("an empty tree draws nothing", () => {
    expect(leadingFolders([], [], 10)).toBe(0);
  });
});
