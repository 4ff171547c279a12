// The editor pane on the real IndexedDB store, without the rest of the workspace: the notebook
// is opened as at start-up, the pane shows ?note=<id> (or a new draft with ?draft=1), and
// window.__tb lets tests reach the store, the state and the pane.
import { EditorView } from "@codemirror/view";
import { render } from "preact";
import { useState } from "preact/hooks";
import { newId, openDatabase, Repo } from "../../../core/index";
import { EditorPane } from "../../../ui/editor/editor-pane";
import { rescueUnsaved } from "../../../ui/editor/unsaved-journal";
import { appStore, createHost, editorRegistry, ServicesContext } from "../../../ui/app/index";
import { ModalLayers, Toasts } from "../../../ui/toolkit/index";
// The workspace style sheet, as the web page loads it: menus and dialogs are fixed layers only
// through it; unstyled, a menu sits below the pane and scrolling to it would close it.
import "../../../web/styles.css";

declare global {
  interface Window {
    __tb: {
      repo: Repo;
      appStore: typeof appStore;
      registry: typeof editorRegistry;
      show(id: string | null): void;
      noteId: string | null;
      text(): string | null;
    };
  }
}

function Harness({ initial }: { initial: string | null }) {
  const [noteId, setNoteId] = useState(initial);
  const [zen, setZen] = useState(false);
  window.__tb.show = (id) => setNoteId(id);
  window.__tb.noteId = noteId;
  return (
    <>
      {noteId && <EditorPane noteId={noteId} layout="wide" zen={zen} setZen={setZen} />}
      <ModalLayers />
      <Toasts />
    </>
  );
}

async function start() {
  const db = await openDatabase();
  const repo = new Repo(db);
  // As at start-up: text a closed page left in the journal goes into the store first.
  await rescueUnsaved(repo);
  const all = await repo.loadAll();
  appStore.set({
    notes: new Map(all.notes.map((n) => [n.id, n])),
    folders: new Map(all.folders.map((f) => [f.id, f])),
    profile: all.profile,
  });
  appStore.follow(repo);
  const params = new URLSearchParams(location.search);
  let noteId = params.get("note");
  if (params.get("draft") === "1") {
    noteId = newId();
    appStore.set({
      draft: {
        id: noteId,
        folderId: null,
        diaryDate: null,
        title: "",
        content: params.get("content") ?? "",
        caret: null,
      },
    });
  }
  const text = () => {
    const el = document.querySelector<HTMLElement>(".cm-editor");
    return el ? (EditorView.findFromDOM(el)?.state.doc.toString() ?? null) : null;
  };
  window.__tb = { repo, appStore, registry: editorRegistry, show: () => {}, noteId, text };
  render(
    <ServicesContext.Provider value={{ repo, sync: () => null, host: createHost() }}>
      <Harness initial={noteId} />
    </ServicesContext.Provider>,
    document.getElementById("root")!,
  );
  document.body.dataset.ready = "1";
}

start().catch((err) => {
  document.body.textContent = `启动失败：${err instanceof Error ? err.message : String(err)}`;
});
