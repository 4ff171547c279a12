// The reading feature: the formatted preview of the editor pane, loaded the first time a note
// is previewed so that start-up carries neither the renderer nor the sanitiser.

import type { JSX } from "preact";
import { useEffect, useState } from "preact/hooks";
import type { Contribution } from "../app";
import { renderPreview, type PreviewProps } from "../editor/pane-slots";

type PreviewView = (props: PreviewProps) => JSX.Element;
let loaded: PreviewView | null = null;

function LazyPreview(props: PreviewProps): JSX.Element {
  const [View, setView] = useState<PreviewView | null>(() => loaded);
  useEffect(() => {
    if (View) return;
    let live = true;
    void import("./markdown-preview").then(
      (m) => {
        loaded = m.MarkdownPreview;
        if (live) setView(() => m.MarkdownPreview);
      },
      (err: unknown) => console.error("预览没能载入", err),
    );
    return () => void (live = false);
  }, []);
  return View ? <View {...props} /> : <div class="prose" aria-busy="true" />;
}

export const readingFeature: readonly Contribution[] = [renderPreview.of((props) => <LazyPreview {...props} />)];
