// How much of the folder tree a first drawing needs: the rows of a long tree below the sidebar's
// fold are drawn a moment later, after the first screen is out.

import type { FolderNode } from "../../core/index";

/** Folder rows drawn at first: more than the tallest sidebar shows. */
export const FIRST_FOLDER_ROWS = 60;

/** Rows a folder takes in the sidebar: itself, and its children's rows unless it is collapsed. */
function rowsOf(node: FolderNode, collapsed: ReadonlySet<string>): number {
  if (collapsed.has(node.folder.id)) return 1;
  let rows = 1;
  for (const c of node.children) rows += rowsOf(c, collapsed);
  return rows;
}

/** How many top-level folders, whole, make up at least `rows` rows (all of them if fewer). */
export function leadingFolders(tree: readonly FolderNode[], collapsed: readonly string[], rows: number): number {
  const closed = new Set(collapsed);
  let drawn = 0;
  for (let i = 0; i < tree.length; i++) {
    drawn += rowsOf(tree[i], closed);
    if (drawn >= rows) return i + 1;
  }
  return tree.length;
}
