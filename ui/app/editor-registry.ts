// Open editors, by note id, so that anyone can make them store their text before reading or
// changing notes behind their back (actions, sync, the error screen, quitting).

/** What an open editor registers. */
export interface RegisteredEditor {
  readonly id: string;
  /** True while it holds text that is not stored yet, a save in progress included. */
  isDirty(): boolean;
  /** Stores the text now; settles when stored and never rejects. */
  flush(): Promise<void>;
}

export type EditorState = "closed" | "dirty" | "clean";

export class EditorRegistry {
  private readonly editors = new Map<string, RegisteredEditor>();

  /** Registers an editor under its id; the returned function removes it only while it is still the one registered. */
  register(editor: RegisteredEditor): () => void {
    this.editors.set(editor.id, editor);
    return () => {
      if (this.editors.get(editor.id) === editor) this.editors.delete(editor.id);
    };
  }

  /** "closed" without an editor on the note, else "dirty" or "clean". */
  state = (id: string): EditorState => {
    const editor = this.editors.get(id);
    if (!editor) return "closed";
    return editor.isDirty() ? "dirty" : "clean";
  };

  /** Whether any open editor holds unsaved text. */
  anyDirty = (): boolean => {
    for (const editor of this.editors.values()) if (editor.isDirty()) return true;
    return false;
  };

  /** Flushes one note's editor, or all of them at once; never rejects. */
  async flush(id?: string): Promise<void> {
    const targets =
      id === undefined ? [...this.editors.values()] : [this.editors.get(id)].filter((e) => e !== undefined);
    // An editor's flush is promised never to fail; guard anyway, since losing the rest would lose text.
    await Promise.all(targets.map((e) => e.flush().catch((err: unknown) => console.error("保存失败", err))));
  }
}

/** The window's editor registry. */
export const editorRegistry = new EditorRegistry();

/** Flushes every editor, giving up waiting after `limitMs` (the editors keep saving meanwhile). */
export function flushAllWithin(limitMs: number, registry: EditorRegistry = editorRegistry): Promise<void> {
  return Promise.race([registry.flush(), new Promise<void>((resolve) => setTimeout(resolve, limitMs))]);
}
